// GlobalAVC: the plug-in's declarations of the conversion engine
// (libQorAVTool.so).
//
// The plug-in calls these from the user-interface thread, except AV_Convert,
// which runs on a worker thread while the user-interface thread polls
// AV_GetProgress and may call AV_Stop with the same handle. Every function
// returns 0 on failure. Paths are the file names' own bytes
// (varnek::platform::toEnginePath); the engine copies them and owns nothing of ours.
#pragma once

#include <cstddef>
#include <cstdint>

// The engine's records have a fixed byte layout. The engine's own header
// declares the same records; whichever comes first in a translation unit
// defines them, and both assert the layout below.
#ifndef TAV_RECORDS_DEFINED
#define TAV_RECORDS_DEFINED
#pragma pack(push, 1)

// Audio attributes; zero-filled before use.
typedef struct TAVAudioAttr {
    char Codec[128];     // NUL-terminated codec name; "copy" = the audio is taken
                         // over unchanged
    int32_t Channels;    // number of channels
    int32_t SampleRate;  // Hz
    int32_t BitRate;     // bits per second
} TAVAudioAttr;

// File attributes; zero-filled before use, filled by the engine. The plug-in
// reads only DurationUs.
typedef struct TAVFileAttr {
    char FormatName[128];
    char FormatLongName[256];
    char Reserved[2192];
    int64_t FileSize;
    int32_t BitRate;
    int32_t StreamCount;
    int64_t DurationUs;  // the input's duration in microseconds
    int32_t AudioStream;
} TAVFileAttr;

#pragma pack(pop)
#endif  // TAV_RECORDS_DEFINED

static_assert(sizeof(TAVAudioAttr) == 140);
static_assert(offsetof(TAVAudioAttr, Codec) == 0 && sizeof(TAVAudioAttr::Codec) == 128);
static_assert(offsetof(TAVAudioAttr, Channels) == 128);
static_assert(offsetof(TAVAudioAttr, SampleRate) == 132);
static_assert(offsetof(TAVAudioAttr, BitRate) == 136);
static_assert(sizeof(TAVFileAttr) == 2604);
static_assert(offsetof(TAVFileAttr, DurationUs) == 2592 && sizeof(TAVFileAttr::DurationUs) == 8);

extern "C" {
int32_t AV_Open(void);
int32_t AV_SetInputpath(int32_t h, const char *path);
int32_t AV_GetInputFileAttr(int32_t h, TAVFileAttr *file, TAVAudioAttr *audio, void *reserved);
int32_t AV_SetOutputFormatEx(int32_t h, int32_t code);
int32_t AV_SetAudioAttr(int32_t h, TAVAudioAttr attr);
int32_t AV_SetCutTime_Millisecond(int32_t h, int64_t start, int64_t length);
int32_t AV_SetOutputPath(int32_t h, const char *path);
int32_t AV_Convert(int32_t h);
int32_t AV_GetProgress(int32_t h);
int32_t AV_Stop(int32_t h);
int32_t AV_Close(int32_t h);
}

// The output format codes (AV_FORMAT_WAV 40, AV_FORMAT_SAME_AS_SOURCE 65535)
// come from the engine's own header. Including it here also checks, at
// compile time, that both headers declare the same functions (a C function
// redeclared with another type does not compile) and the same records (its
// layout assertions run against ours when ours came first).
#include "qoravtool/QorAVTool.h"

static_assert(AV_FORMAT_WAV == 40 && AV_FORMAT_SAME_AS_SOURCE == 65535);
