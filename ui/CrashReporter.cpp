#include "ui/CrashReporter.h"
