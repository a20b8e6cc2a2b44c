#include "platform/linux/x11/Reader.h"
