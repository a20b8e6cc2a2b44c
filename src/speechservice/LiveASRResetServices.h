#pragma once

#include "speechservice/ASRResetServices.h"

// The coordinator's neighbours in the application: the installer's file and process work on
// worker threads, the service client's check, the settings and the readiness record.
ASRResetServices liveASRResetServices();
