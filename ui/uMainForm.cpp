#include "ui/uMainForm.h"
