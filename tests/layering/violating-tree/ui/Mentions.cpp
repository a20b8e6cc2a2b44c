// Talks to the desktop through platform/linux/ only by way of the interfaces.
#include "platform/Pasteboard.h"
