#include "ui/uOptionsForm.h"
