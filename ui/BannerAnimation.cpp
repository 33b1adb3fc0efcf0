#include "ui/BannerAnimation.h"
