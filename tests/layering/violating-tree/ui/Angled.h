#include <platform/linux/files/Json.h>
