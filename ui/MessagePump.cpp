#include "ui/MessagePump.h"
