#include "ui/SpinEdit.h"
