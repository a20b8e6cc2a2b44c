#pragma once

#include <QtGlobal>

// The local speech service's fixed loopback port. The service program carries the same
// number (resources/main.py).
inline constexpr quint16 speechServicePort = 8721;
