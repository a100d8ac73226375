/*
 * Defines the shared audio handle, with the defaults its struct gives.
 */
#include "audio/audio_state.h"

AudioState audio;
