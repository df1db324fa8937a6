/*
 * QorAVTool: the conversion engine. A flat C interface over libavformat, libavcodec and
 * libswresample.
 *
 * Every use opens its own handle with AV_Open, configures it, runs AV_Convert and releases it
 * with AV_Close. Every function returns a 32-bit int; 0 means failure (or, for AV_GetProgress,
 * 0 percent). A call with a handle that is not open returns 0 and does nothing.
 *
 * Paths are NUL-terminated 8-bit strings in the file-system encoding; the engine only reads
 * them during the call and keeps its own copy. The engine never takes ownership of memory
 * passed to it and never hands out memory the caller must free.
 *
 * Threads: any function may be called from any thread. Calls on different handles are
 * independent and may run at the same time. On one handle, AV_Convert blocks its caller until
 * the output is complete, has failed or was stopped; while it runs, AV_GetProgress and AV_Stop
 * (and AV_Close) may be called from other threads. The setters may also be called then; they
 * only affect a later AV_Convert.
 */
#ifndef QORAVTOOL_QORAVTOOL_H
#define QORAVTOOL_QORAVTOOL_H

#include <stddef.h>
#include <stdint.h>

#if defined(QORAVTOOL_BUILDING)
#define QORAVTOOL_API __attribute__((visibility("default")))
#else
#define QORAVTOOL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Output format codes for AV_SetOutputFormatEx. */
#define AV_FORMAT_WAV 40               /* a RIFF WAVE file; codec "pcm_s16le" */
#define AV_FORMAT_SAME_AS_SOURCE 65535 /* the source's own container; codec "copy" */

/*
 * The records are shared with programs built by other compilers, so their byte layout is
 * fixed: no padding, little-endian fields at the offsets asserted below. The same records are
 * declared by the engine's users; whichever header comes first in a translation unit defines
 * them, and both headers assert the layout.
 */
#ifndef TAV_RECORDS_DEFINED
#define TAV_RECORDS_DEFINED
#pragma pack(push, 1)

/* Audio attributes. Zero-filled by the caller before use. */
typedef struct TAVAudioAttr {
    char Codec[128];    /* NUL-terminated codec name: FFmpeg's short name, or "copy" */
    int32_t Channels;   /* number of channels */
    int32_t SampleRate; /* Hz */
    int32_t BitRate;    /* bits per second; 0 when unknown */
} TAVAudioAttr;

/* File attributes. Zero-filled by the caller, filled by AV_GetInputFileAttr. */
typedef struct TAVFileAttr {
    char FormatName[128];     /* NUL-terminated container short name, e.g. "mp3", "wav" */
    char FormatLongName[256]; /* NUL-terminated descriptive container name */
    char Reserved[2192];      /* zero */
    int64_t FileSize;         /* bytes */
    int32_t BitRate;          /* the container's bit rate; 0 when unknown */
    int32_t StreamCount;      /* streams of every kind in the file */
    int64_t DurationUs;       /* the input's duration in microseconds */
    int32_t AudioStream;      /* index of the audio stream the engine uses */
} TAVFileAttr;

#pragma pack(pop)
#endif /* TAV_RECORDS_DEFINED */

#ifdef __cplusplus
#define QORAVTOOL_ASSERT(cond, text) static_assert(cond, text)
#else
#define QORAVTOOL_ASSERT(cond, text) _Static_assert(cond, text)
#endif
QORAVTOOL_ASSERT(sizeof(TAVAudioAttr) == 140, "TAVAudioAttr is 140 bytes");
QORAVTOOL_ASSERT(offsetof(TAVAudioAttr, Codec) == 0, "TAVAudioAttr.Codec at 0");
QORAVTOOL_ASSERT(sizeof(((TAVAudioAttr*)0)->Codec) == 128, "TAVAudioAttr.Codec is 128 bytes");
QORAVTOOL_ASSERT(offsetof(TAVAudioAttr, Channels) == 128, "TAVAudioAttr.Channels at 128");
QORAVTOOL_ASSERT(offsetof(TAVAudioAttr, SampleRate) == 132, "TAVAudioAttr.SampleRate at 132");
QORAVTOOL_ASSERT(offsetof(TAVAudioAttr, BitRate) == 136, "TAVAudioAttr.BitRate at 136");
QORAVTOOL_ASSERT(sizeof(TAVFileAttr) == 2604, "TAVFileAttr is 2604 bytes");
QORAVTOOL_ASSERT(offsetof(TAVFileAttr, DurationUs) == 2592, "TAVFileAttr.DurationUs at 2592");
QORAVTOOL_ASSERT(sizeof(((TAVFileAttr*)0)->DurationUs) == 8, "TAVFileAttr.DurationUs is 8 bytes");
#undef QORAVTOOL_ASSERT

/* A new handle > 0, with nothing configured; 0 when none can be made. */
QORAVTOOL_API int32_t AV_Open(void);

/* Sets the source. Non-zero when path names a regular file that opens as media with an audio
 * stream that can be decoded (the first audio stream of a video container is used). On 0 the
 * handle has no source. */
QORAVTOOL_API int32_t AV_SetInputpath(int32_t h, const char* path);

/* Fills the source's attributes: file->DurationUs and the rest of *file; audio->Codec (FFmpeg's
 * short codec name), Channels, SampleRate and BitRate (the stream's, else the container's,
 * else 0). Either pointer may be null; reserved is not used. Non-zero when a source is set. */
QORAVTOOL_API int32_t AV_GetInputFileAttr(int32_t h, TAVFileAttr* file, TAVAudioAttr* audio,
                                          void* reserved);

/* Chooses the output: AV_FORMAT_WAV or AV_FORMAT_SAME_AS_SOURCE. Non-zero when the code is
 * one of these. */
QORAVTOOL_API int32_t AV_SetOutputFormatEx(int32_t h, int32_t code);

/* The output's audio. For AV_FORMAT_WAV: Codec "pcm_s16le" and the channels (1 to 8) and sample
 * rate (Hz) to convert to; 0 keeps the source's. For AV_FORMAT_SAME_AS_SOURCE: Codec "copy";
 * the other fields are not used. Non-zero when Codec is NUL-terminated and the numbers are not
 * negative. */
QORAVTOOL_API int32_t AV_SetAudioAttr(int32_t h, TAVAudioAttr attr);

/* The range to convert, in milliseconds from the start of the source. A negative start counts
 * as 0; a length of 0 or less means "to the end". Non-zero for an open handle. The same as
 * AV_SetCutTime_Microsecond with both times multiplied by 1000. */
QORAVTOOL_API int32_t AV_SetCutTime_Millisecond(int32_t h, int64_t start, int64_t length);

/* The range to convert, in microseconds from the start of the source. A negative start counts
 * as 0; a length of 0 or less means "to the end". Non-zero for an open handle.
 * Which samples a range holds, at the source's rate r (or the output's, for a WAV output):
 * a copy in the source's format holds the samples from ceil(start * r / 1000000) up to, but not
 * including, ceil((start + length) * r / 1000000); a WAV output rounds both to the nearest
 * sample instead. The time floor(s * 1000000 / r) stands for sample s under both rules at any
 * rate up to 500 kHz, so a caller that wants a cut on sample s passes that. */
QORAVTOOL_API int32_t AV_SetCutTime_Microsecond(int32_t h, int64_t start, int64_t length);

/* The output file. Refused (0) when it names the source (the same file, or the same path once
 * links are resolved), a folder or anything but a regular file, or lies in a folder that does
 * not exist. An existing file there is replaced only when a conversion succeeds. */
QORAVTOOL_API int32_t AV_SetOutputPath(int32_t h, const char* path);

/* A tag of an AV_FORMAT_SAME_AS_SOURCE output, in place of the source's tags of that name
 * (names compare without regard to case): key is FFmpeg's generic name (title, artist, album,
 * album_artist, track, date, genre...), which each container's muxer stores as its own field
 * where it has one, or a name of the container's own (an Ogg stream's comments take any name).
 * A null or empty value leaves the source's tag of that name out. A null key forgets the tags
 * set so far. Set again, a key keeps its last value. Non-zero when key is null, or 1 to 255
 * printable ASCII characters without '=', and value is at most 1 MiB; the output of a run that
 * cannot hold the tags is not written. */
QORAVTOOL_API int32_t AV_SetOutputTag(int32_t h, const char* key, const char* value);

/* Runs the conversion and blocks until it is complete or stopped. The output is written to a
 * temporary file in the target's folder and renamed over the target only on success, so a
 * failed or stopped run leaves the target as it was. Non-zero on success. */
QORAVTOOL_API int32_t AV_Convert(int32_t h);

/* Percent done of the running or last conversion, 0 to 100; 100 only once the output is
 * complete. */
QORAVTOOL_API int32_t AV_GetProgress(int32_t h);

/* Stops the running conversion: AV_Convert then returns 0 promptly. A conversion started on the
 * handle after this call returns 0 at once. Non-zero for an open handle. */
QORAVTOOL_API int32_t AV_Stop(int32_t h);

/* Releases the handle and everything it holds. A conversion still running on it is stopped and
 * its resources are freed when it returns. Non-zero for an open handle. */
QORAVTOOL_API int32_t AV_Close(int32_t h);

#ifdef __cplusplus
}
#endif

#endif /* QORAVTOOL_QORAVTOOL_H */
