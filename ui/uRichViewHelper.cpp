#include "ui/uRichViewHelper.h"
