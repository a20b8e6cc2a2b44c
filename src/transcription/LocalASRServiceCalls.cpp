/*
 * Binds the speech service client's functions to the struct, in field order: transcribe,
 * warmUpModel, warmth.
 */
#include "transcription/LocalASRServiceCalls.h"

#include "speechservice/LocalASRSidecarClient.h"

LocalASRServiceCalls LocalASRServiceCalls::live()
{
    return {&LocalASRSidecarClient::transcribe, &LocalASRSidecarClient::warmUpModel, &LocalASRSidecarClient::warmth};
}
