#include "ui/uProcessForm.h"
