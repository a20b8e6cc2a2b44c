#include "../platform/linux/sound/Input.h"
