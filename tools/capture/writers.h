// The two kinds of output behind the writer thread; each runs on that thread
// only, between its open and its close.
#pragma once
#include <string>
#include <vector>

#include "tools/capture/output.h"

struct VideoWriter;
std::string video_ffmpeg_path();  // empty when ffmpeg is not on the PATH
// ffmpeg's container and sound encoder options for a video's extension.
std::vector<std::string> video_sound_arguments(const std::string& extension);
VideoWriter* video_writer_open(const std::string& ffmpeg, const CaptureOptions& options, std::string* error);
bool video_writer_write(VideoWriter* writer, const CaptureFrame& frame, std::string* error);
// Closes the pipes and waits for ffmpeg; false when it failed.
bool video_writer_close(VideoWriter* writer, std::string* error);

struct FolderWriter;
FolderWriter* folder_writer_open(const CaptureOptions& options, std::string* error);
bool folder_writer_write(FolderWriter* writer, const CaptureFrame& frame, std::string* error);
// Completes sound.wav with the length of what was written.
bool folder_writer_close(FolderWriter* writer, std::string* error);
