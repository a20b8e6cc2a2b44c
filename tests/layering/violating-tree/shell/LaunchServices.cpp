#include "platform/linux/instances/Bundles.h"
