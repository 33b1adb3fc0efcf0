#include "settings/uOptions.h"

#include "settings/ConfigStorage.h"

std::unique_ptr<COptions> Options;

void COptions::Load(ConfigStorage &storage)
{
    storage.readStringList(Section + "\\ExcludeList", ExcludeList, "Item");
    MinWord = storage.readInteger(Section + "\\MinWord", 0);
    MaxWord = storage.readInteger(Section + "\\MaxWord", 0);
    MaxChars = storage.readInteger(Section + "\\MaxChars", 0);
}

void COptions::Save(ConfigStorage &storage, bool flush)
{
    {
        // One write of the file for the whole record instead of one per value; the file
        // holds every value when the scope ends.
        ConfigStorage::UpdateScope update(storage);
        storage.writeStringList(Section + "\\ExcludeList", ExcludeList, "Item");
        storage.writeInteger(Section + "\\MinWord", MinWord);
        storage.writeInteger(Section + "\\MaxWord", MaxWord);
        storage.writeInteger(Section + "\\MaxChars", MaxChars);
    }
    if (flush && storage.autoFlush())
        storage.flush();
}
