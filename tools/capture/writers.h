// The two kinds of output behind the writer thread; each runs on that thread
// only, between its open and its close.
#pragma once
#include <string>
#include <vector>

#include "tools/capture/output.h"

struct VideoWriter;
std::string video_ffmpeg_path();  // empty when ffmpeg is not on the PATH
// ffmpeg's container and sound encoder options for a video's extension.
std::vector<std::string> video_sound_arguments(const std::string& extension, bool web);
// ffmpeg's two inputs: the raw pictures on its standard input, the raw sound
// on its descriptor 3.
std::vector<std::string> video_input_arguments(const CaptureOptions& options);
// ffmpeg's options for the pictures and the sound of options.out, from after
// the inputs up to the output's name.
std::vector<std::string> video_codec_arguments(const CaptureOptions& options);
// The YCbCr matrix a video is converted with and tagged as: BT.709 above
// standard definition (wider than 1024 or taller than 576, the largest PAL
// picture), BT.601 up to it.
enum class VideoColour { bt601, bt709 };
VideoColour video_colour(int width, int height);
VideoWriter* video_writer_open(const std::string& ffmpeg, const CaptureOptions& options, std::string* error);
bool video_writer_write(VideoWriter* writer, const CaptureFrame& frame, std::string* error);
// Closes the pipes and waits for ffmpeg; false when it failed.
bool video_writer_close(VideoWriter* writer, std::string* error);

struct FolderWriter;
FolderWriter* folder_writer_open(const CaptureOptions& options, std::string* error);
bool folder_writer_write(FolderWriter* writer, const CaptureFrame& frame, std::string* error);
// Completes sound.wav with the length of what was written.
bool folder_writer_close(FolderWriter* writer, std::string* error);
