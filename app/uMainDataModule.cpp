#include "app/uMainDataModule.h"
