#include "settings/uOptions.h"

std::unique_ptr<COptions> Options;

COptions::COptions() = default;

COptions::~COptions() = default;

void COptions::Load(ConfigStorage &)
{
    // Filled in with the configuration file.
}

void COptions::Save(ConfigStorage &, bool)
{
}
