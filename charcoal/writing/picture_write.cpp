/*
 * Encodes results with libvips and puts them in place in two steps. StageOutputs builds an image
 * for each path, joins the input's alpha and metadata to it, and encodes it into a temporary, or
 * into memory for standard output. CommitOutputs then renames or writes what was staged, while
 * DiscardOutputs drops it. The staged list carries the state between the steps: an entry that
 * still names a temporary has a file to remove. The option and size checks stand apart and need
 * nothing staged.
 */
#include "picture_write.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vips/vips8>

#include "name_options.h"
#include "numbered_outputs.h"
#include "output_paths.h"
#include "stop_sweep.h"
#include "write_all.h"

using vips::VError;
using vips::VImage;

namespace {

// Frames first .. first + count - 1 of the results (or all of rows) as one
// image (a strip of frames), with alpha and what the output keeps of the
// input.
VImage BuildImage(const PictureFile& input, const uint8_t* results, ResultRows* rows,
                  uint32_t first, uint32_t count, const OutputFormat* format,
                  std::vector<uint8_t>* alphaCopy) {
  const size_t framePixels = static_cast<size_t>(input.width) * input.height;
  // With rows, first and count do not choose anything: the image is all the rows. Otherwise the
  // image points into results without copying, so the buffer must outlive the encoding; a frame
  // takes framePixels * 3 bytes.
  VImage image = rows != nullptr ? RowsImage(rows, static_cast<int>(input.width))
                                 : VImage::new_from_memory(
                                       const_cast<uint8_t*>(results) + first * framePixels * 3,
                                       count * framePixels * 3, input.width, input.height * count,
                                       3, VIPS_FORMAT_UCHAR);
  if (format->holdsAlpha && !input.alpha.empty()) {
    // With --frames the results repeat the input's frames; so does alpha.
    const uint8_t* alpha = input.alpha.data() + (first % input.frameCount) * framePixels;
    // A run that passes the input's last frame is not contiguous in the alpha, so it is gathered
    // in alphaCopy. With 3 input frames, first 2 and count 2, 2 + 2 > 3, and the planes copied are
    // 2 and 0. The image points into alphaCopy too, so the caller owns it and keeps it until the
    // encoding is done.
    if (first % input.frameCount + count > input.frameCount) {
      alphaCopy->resize(count * framePixels);
      for (uint32_t i = 0; i < count; i++) {
        memcpy(alphaCopy->data() + i * framePixels,
               input.alpha.data() + ((first + i) % input.frameCount) * framePixels, framePixels);
      }
      alpha = alphaCopy->data();
    }
    image = image.bandjoin(VImage::new_from_memory(const_cast<uint8_t*>(alpha), count * framePixels,
                                                   input.width, input.height * count, 1,
                                                   VIPS_FORMAT_UCHAR));
  }
  // The copy gives the image a header of its own to set fields on. A resolution of zero or less
  // becomes 1 pixel per millimetre.
  image = image.copy(VImage::option()
                         ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                         ->set("xres", input.xres > 0 ? input.xres : 1.0)
                         ->set("yres", input.yres > 0 ? input.yres : 1.0));
  for (const MetadataField& field : input.fields) {
    vips_image_set_blob_copy(image.get_image(), field.name.c_str(), field.bytes.data(),
                             field.bytes.size());
  }
  // Set after the other fields, so this profile wins over a field of the same name.
  if (!input.colourProfile.empty()) {
    vips_image_set_blob_copy(image.get_image(), "icc-profile-data", input.colourProfile.data(),
                             input.colourProfile.size());
  }
  // Also after the fields: 1 tells viewers to show the rows as they are stored, without a turn.
  image.set("orientation", 1);
  if (count > 1) {
    // Tells the saver where to cut the strip: 3 frames of 200 rows are one image of 600 rows with
    // a page height of 200.
    image.set("page-height", static_cast<int>(input.height));
    if (!input.delays.empty()) {
      // The saver gets one delay a frame, repeated as the frames are: delays of 100 and 50 over 5
      // frames become 100, 50, 100, 50, 100.
      std::vector<int> delays(count);
      for (uint32_t i = 0; i < count; i++)
        delays[i] = input.delays[(first + i) % input.delays.size()];
      image.set("delay", delays);
    }
    // A negative loop leaves the field unset.
    if (input.loop >= 0) image.set("loop", input.loop);
  } else {
    // One picture plays once: without this GIF's saver gives it a loop.
    image.set("loop", 1);
  }
  return image;
}

// libvips 8.14 writes only the first page of a multi-page TIFF to a target;
// its file saver writes them all, to the temporary made for it, named
// through its private folder's descriptor: libtiff opens it by name.
int SavesByFileName(const OutputFormat* format) { return strcmp(format->saver, "tiffsave") == 0; }

// The saver's options we set unless the user's own say otherwise.
vips::VOption* DefaultOptions(const OutputFormat* format, const WriteSettings& settings) {
  // The libvips call that takes these options also deletes them, so a set serves one call.
  vips::VOption* options = VImage::option();
  const int isJpeg = strcmp(format->saver, "jpegsave") == 0;
  // JPEG gets a Q even when no quality was asked for; the other formats then keep libvips' own
  // default. A Q among the user's options is left to stand.
  if (format->takesQuality && (settings.quality > 0 || isJpeg) &&
      !NamesSaveOption(settings.saveOptions, "Q")) {
    options->set("Q", settings.quality > 0 ? settings.quality : 90);
  }
  // Charcoal lines are one pixel wide: halved chroma would smear them.
  if (isJpeg && !NamesSaveOption(settings.saveOptions, "subsample_mode")) {
    options->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF);
  }
  return options;
}

// libvips picks the saver by this suffix and reads the options in its brackets: jpg with "Q=80"
// gives ".jpg[Q=80]", and pgm without options gives ".ppm[format=pgm]".
std::string SuffixOf(const OutputFormat* format, const WriteSettings& settings) {
  // libvips' PNM saver is told which kind (ppm, pgm) by an option.
  if (strcmp(format->saver, "ppmsave") == 0) {
    return ".ppm[format=" + ExtensionOf(format).substr(1) +
           (settings.saveOptions.empty() ? "" : "," + settings.saveOptions) + "]";
  }
  std::string suffix = ExtensionOf(format);
  if (!settings.saveOptions.empty()) suffix += "[" + settings.saveOptions + "]";
  return suffix;
}

// The encoded file in memory (g_free it): libvips writes some formats (PNM)
// only to a target.
void EncodeToMemory(const VImage& image, const std::string& suffix, vips::VOption* options,
                    void** buffer, size_t* size) {
  if (vips_foreign_find_save_buffer(suffix.c_str()) != nullptr) {
    image.write_to_buffer(suffix.c_str(), buffer, size, options);
    return;
  }
  // The failed lookup left a message, which would otherwise turn up in front of the next real
  // error.
  vips_error_clear();
  vips::VTarget memory = vips::VTarget::new_to_memory();
  image.write_to_target(suffix.c_str(), memory, options);
  // The blob owns its bytes and frees them when the last reference goes, so they are copied out
  // before it is released.
  VipsBlob* blob = nullptr;
  g_object_get(memory.get_target(), "blob", &blob, nullptr);
  const void* data = vips_blob_get(blob, size);
  *buffer = g_memdup2(data, *size);
  vips_area_unref(VIPS_AREA(blob));
}

// A picture's encoding written to its temporary as it comes, through
// writes of our own, so that a failed one names its cause: the file is
// never held whole (a 100 MP JPEG is tens of megabytes).
struct StreamedWrites {
  int descriptor;
  int error;
};

// Once a write has failed, later ones are refused at once, so the first cause is the one kept.
gint64 WriteEncoded(VipsTargetCustom*, const void* data, gint64 length, void* user) {
  StreamedWrites* writes = static_cast<StreamedWrites*>(user);
  if (writes->error != 0) return -1;
  if (length > 0 && !WriteAll(writes->descriptor, data, static_cast<size_t>(length))) {
    // Zero means no error in this struct, so a failure without an errno is recorded as EIO.
    writes->error = errno != 0 ? errno : EIO;
    return -1;
  }
  return length;
}

// 0 when libvips writes this suffix only whole, to memory.
int EncodeToDescriptor(const VImage& image, const std::string& suffix, vips::VOption* options,
                       int descriptor) {
  // Decided before the options are handed to libvips, so after a 0 the caller can still use them
  // for EncodeToMemory.
  if (vips_foreign_find_save_target(suffix.c_str()) == nullptr) {
    vips_error_clear();
    return 0;
  }
  StreamedWrites writes = {descriptor, 0};
  vips::VTarget target(VIPS_TARGET(vips_target_custom_new()));
  g_signal_connect(target.get_target(), "write", G_CALLBACK(WriteEncoded), &writes);
  try {
    image.write_to_target(suffix.c_str(), target, options);
  } catch (const VError&) {
    // No write failed, so the encoder itself gave up and its own message stands. Otherwise the
    // cause of the write replaces what libvips said.
    if (writes.error == 0) throw;
    vips_error_clear();
    vips_error("charcoal", "%s", DescribeFileError(writes.error).c_str());
    throw VError();
  }
  return 1;
}

// A failure of libtiff's own writes says no more than "write error".
void ThrowWithCause(int descriptor) {
  struct statvfs disk;
  // Asked while the temporary is still there, so the space it took counts. If blocks are left, or
  // the question fails, libvips' message is kept.
  if (fstatvfs(descriptor, &disk) == 0 && disk.f_bavail == 0) {
    vips_error_clear();
    vips_error("charcoal", "%s", DescribeFileError(ENOSPC).c_str());
  }
  throw VError();
}

// Takes one of three ways: the saver opens the temporary by name, the encoding is streamed to the
// descriptor, or it is made whole in memory. A negative descriptor means standard output, and then
// bytes receives the file. Failures leave as VError with the reason in libvips' error buffer, for
// TakeLibraryError to fetch; the descriptor stays the caller's to close.
void Encode(const VImage& image, const OutputFormat* format, const WriteSettings& settings,
            int descriptor, const std::string& temporary, std::vector<uint8_t>* bytes) {
  vips::VOption* options = DefaultOptions(format, settings);
  if (descriptor >= 0 && SavesByFileName(format)) {
    try {
      VImage::call_option_string(
          format->saver, settings.saveOptions.c_str(),
          options->set("in", image)->set("filename", TemporaryForSaver(temporary).c_str()));
    } catch (const VError&) {
      ThrowWithCause(descriptor);
    }
    return;
  }
  // A 0 here means that nothing was written yet, so the way through memory starts from an empty
  // file.
  if (descriptor >= 0 &&
      EncodeToDescriptor(image, SuffixOf(format, settings), options, descriptor)) {
    return;
  }
  // Encoded whole, then written here: a failed write names its cause.
  void* buffer = nullptr;
  size_t size = 0;
  EncodeToMemory(image, SuffixOf(format, settings), options, &buffer, &size);
  // Standard output cannot be taken back, so its bytes wait in the staged entry until
  // CommitOutputs.
  if (descriptor < 0) {
    bytes->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return;
  }
  int written = WriteAll(descriptor, static_cast<uint8_t*>(buffer), size);
  // Kept before g_free, which may change errno.
  int error = errno;
  g_free(buffer);
  if (!written) {
    vips_error("charcoal", "%s", DescribeFileError(error).c_str());
    throw VError();
  }
}

}  // namespace

// Gives a phrase without capital or full stop, since callers put it after a name and a colon, as
// CheckProfile does.
std::string DescribeFileError(int error) {
  switch (error) {
    case EACCES:
    case EPERM: return "permission denied";
    case ENOSPC: return "no space left on the device";
    case EDQUOT: return "over the disk quota";
    case EROFS: return "the disk is read-only";
    case ENOENT: return "there is no such folder";
    case ENOTDIR: return "a part of the path is a file, not a folder";
    case EISDIR: return "it is a folder";
    case ENAMETOOLONG: return "the name is too long";
    case EXDEV: return "the temporary and the output are on different disks";
    case ESTALE: return "its temporary file was replaced by another program";
    case ELOOP: return "too many links, one to the next";
    case ENODEV: return "it is now a device, a pipe or a socket, not a file";
    default: return strerror(error);
  }
}

std::vector<std::string> OutputPaths(const std::string& output, const OutputFormat* format,
                                     uint32_t results) {
  // One path stands for all the results, even for a format of one picture when the output is
  // standard output.
  if (format->holdsFrames || output == "-") return {output};
  return NumberedOutputs(output, results, "/");
}

// All or nothing: any failure discards the outputs staged before it and leaves the list empty.
// Nothing appears under an output's own name until CommitOutputs.
int StageOutputs(const PictureFile& input, const uint8_t* results, ResultRows* rows,
                 uint32_t resultFrames, const std::vector<std::string>& paths,
                 const OutputFormat* format, const WriteSettings& settings,
                 std::vector<StagedOutput>* staged, std::string* failedPath, std::string* reason) {
  staged->clear();
  for (size_t i = 0; i < paths.size(); i++) {
    // Pushed before the work starts, so that DiscardOutputs finds this entry's temporary if a
    // later step fails.
    staged->push_back(StagedOutput{paths[i], "", {}});
    StagedOutput& output = staged->back();
    // A link as the output: the file it names is replaced, the link stays.
    if (paths[i] != "-" && !ResolveOutput(paths[i], &output.path, reason)) {
      *failedPath = paths[i];
      // No temporary was made for this entry yet, so it is dropped and the earlier ones are
      // discarded.
      staged->pop_back();
      DiscardOutputs(staged);
      return 0;
    }
    // A single path takes every frame from 0; several take one each. With 3 paths, i = 2 gives
    // first 2 and count 1; with 1 path and 3 frames, first is 0 and count 3.
    const uint32_t first = paths.size() == 1 ? 0 : static_cast<uint32_t>(i);
    const uint32_t count = paths.size() == 1 ? resultFrames : 1;
    int descriptor = -1;
    if (paths[i] != "-") {
      descriptor = CreateTemporary(output.path, &output.temporary);
      if (descriptor < 0) {
        // An empty name makes DiscardOutputs pass over this entry.
        output.temporary.clear();
        *failedPath = paths[i];
        *reason = DescribeFileError(errno);
        DiscardOutputs(staged);
        return 0;
      }
    }
    try {
      // Declared outside the call because libvips reads the pixels only while encoding, long after
      // BuildImage has returned.
      std::vector<uint8_t> alphaCopy;
      Encode(BuildImage(input, results, rows, first, count, format, &alphaCopy), format, settings,
             descriptor, output.temporary, &output.bytes);
    } catch (const VError&) {
      if (descriptor >= 0) close(descriptor);
      *failedPath = paths[i];
      *reason = TakeLibraryError();
      DiscardOutputs(staged);
      return 0;
    }
    // Some file systems report a failed write only at close, so the output counts as staged after
    // this succeeds.
    if (descriptor >= 0 && close(descriptor) != 0) {
      *failedPath = paths[i];
      *reason = DescribeFileError(errno);
      DiscardOutputs(staged);
      return 0;
    }
  }
  return 1;
}

// The side limit is checked first, against one frame; a WebP 16384 wide is refused, one 16383 wide
// is not.
std::string OutputLimitRefusal(const OutputFormat* format, uint32_t width, uint32_t height,
                               uint32_t frames) {
  const std::string kind = "a " + ExtensionOf(format) + " file";
  if (format->maxSide > 0 && (width > format->maxSide || height > format->maxSide)) {
    return kind + " holds at most " + std::to_string(format->maxSide) + " pixels a side (this is " +
           std::to_string(width) + " x " + std::to_string(height) + ")";
  }
  // Multiplied in 64 bits: 70000 frames of 65535 rows make 4587450000, which 32 bits cannot hold.
  // A single frame is left out of this check.
  const uint64_t rows = static_cast<uint64_t>(height) * frames;
  if (frames > 1 && rows > VIPS_MAX_COORD) {
    return std::to_string(frames) + " frames of " + std::to_string(height) + " rows make " +
           std::to_string(rows) + " rows, more than libvips writes into " + kind + " (" +
           std::to_string(VIPS_MAX_COORD) + "); write one file a frame (.png)";
  }
  return "";
}

namespace {

// A profile to embed: libvips' own by name, or a file that is an ICC
// profile. Opening a pipe or a device would wait for ever or read for ever,
// and an empty or foreign file aborts the saver.
int CheckProfile(const std::string& value, std::string* reason) {
  struct stat status;
  if (stat(value.c_str(), &status) != 0) {
    // Only a value that names no file is tried as one of libvips' own profiles; an existing file
    // is judged by its content.
    if (errno == ENOENT) {
      VipsBlob* blob = nullptr;
      if (vips_profile_load(value.c_str(), &blob, nullptr) == 0) {
        vips_area_unref(VIPS_AREA(blob));
        return 1;
      }
      vips_error_clear();
    }
    const int error = errno;
    *reason = "profile " + value + ": " +
              (error == ENOENT ? "there is no such file" : DescribeFileError(error));
    return 0;
  }
  // The comma expression sets the reason and returns 0.
  if (!S_ISREG(status.st_mode)) return *reason = "profile " + value + " is not a file", 0;
  uint8_t head[40] = {};
  const int descriptor = open(value.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const ssize_t got = descriptor >= 0 ? read(descriptor, head, sizeof head) : -1;
  if (descriptor >= 0) close(descriptor);
  if (got < 0) return *reason = "profile " + value + ": " + DescribeFileError(errno), 0;
  // An ICC header is 128 bytes and the tag count after it 4, hence 132. Its signature "acsp" lies
  // at bytes 36 to 39, so a head of 40 bytes reaches just far enough.
  if (got < static_cast<ssize_t>(sizeof head) || status.st_size < 132 ||
      memcmp(head + 36, "acsp", 4) != 0) {
    return *reason = "profile " + value + " is not an ICC profile", 0;
  }
  return 1;
}

// An option's value against what the saver declares for it; a profile
// to embed besides.
int CheckSaveOptionValue(const NameOption& option, GParamSpec* spec, std::string* reason) {
  // "none" passes without a look at the disk; other profile values must get through CheckProfile
  // before a saver sees them.
  if (option.name == "profile" && G_IS_PARAM_SPEC_STRING(spec)) {
    return option.value == "none" || CheckProfile(option.value, reason);
  }
  return CheckOptionValue(option, spec, reason);
}

}  // namespace

// Names are compared whole and by case, so "q=80" does not name Q.
int NamesSaveOption(const std::string& saveOptions, const char* name) {
  for (const NameOption& option : SplitOptions(saveOptions)) {
    if (option.name == name) return 1;
  }
  return 0;
}

// Checks in two rounds: each value against what the saver declares, then a trial encoding that
// lets the saver itself object. Without options both are skipped.
int CheckSaveOptions(const OutputFormat* format, const WriteSettings& settings,
                     std::string* reason) {
  if (settings.saveOptions.empty()) return 1;
  // Made to be asked about its arguments and never run, then released below.
  VipsOperation* saver = vips_operation_new(format->saver);
  if (saver == nullptr) return *reason = TakeLibraryError(), 0;
  int fine = 1;
  for (const NameOption& option : SplitOptions(settings.saveOptions)) {
    GParamSpec* spec = nullptr;
    VipsArgumentClass* argumentClass = nullptr;
    VipsArgumentInstance* argumentInstance = nullptr;
    // Unknown names are left to the saver, which says so in its words.
    if (vips_object_get_argument(VIPS_OBJECT(saver), option.name.c_str(), &spec, &argumentClass,
                                 &argumentInstance) != 0) {
      vips_error_clear();
      continue;
    }
    if (!CheckSaveOptionValue(option, spec, reason)) {
      // Leaves the loop instead of returning, so that the saver is still released.
      fine = 0;
      break;
    }
  }
  g_object_unref(saver);
  if (!fine) return 0;
  try {
    // Three 8-bit sRGB bands, as the results have, at a size that costs next to nothing to encode.
    VImage sample = VImage::black(16, 16, VImage::option()->set("bands", 3))
                        .cast(VIPS_FORMAT_UCHAR)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    size_t size = 0;
    sample.write_to_buffer(SuffixOf(format, settings).c_str(), &buffer, &size,
                           DefaultOptions(format, settings));
    g_free(buffer);
  } catch (const VError&) {
    *reason = TakeLibraryError();
    return 0;
  }
  return 1;
}

// Adds to the list, where StageOutputs clears it first, so it has to come after StageOutputs when
// both fill one list. On failure the entries already there stay, for the caller to discard.
int StageBytes(const std::string& path, std::vector<uint8_t> bytes,
               std::vector<StagedOutput>* staged, std::string* reason) {
  if (path == "-") {
    staged->push_back(StagedOutput{path, "", std::move(bytes)});
    return 1;
  }
  StagedOutput output{path, "", {}};
  if (!ResolveOutput(path, &output.path, reason)) return 0;
  const int descriptor = CreateTemporary(output.path, &output.temporary);
  if (descriptor < 0) return *reason = DescribeFileError(errno), 0;
  const int written = WriteAll(descriptor, bytes.data(), bytes.size());
  // Kept because close may overwrite errno. close stands first in the condition below so that it
  // runs even after a failed write; the reason then comes from the write if that failed, else from
  // close.
  const int error = errno;
  if (close(descriptor) != 0 || !written) {
    *reason = DescribeFileError(written ? errno : error);
    DiscardTemporary(output.temporary);
    return 0;
  }
  staged->push_back(output);
  return 1;
}

// Goes through the outputs in order. When one fails, those before it are already in place and
// stay, and those after it are discarded.
int CommitOutputs(std::vector<StagedOutput>* staged, const struct timespec* times,
                  std::string* failedPath, std::string* reason) {
  for (StagedOutput& output : *staged) {
    // An empty temporary marks standard output, descriptor 1.
    int done = output.temporary.empty() ? WriteAll(1, output.bytes.data(), output.bytes.size())
                                        : CommitTemporary(output.temporary, output.path, times);
    // The reader of the pipe has gone, which is handled apart from a failure of a file.
    if (!done && output.temporary.empty() && errno == EPIPE) StopForBrokenPipe();
    if (!done) {
      *failedPath = output.path;
      *reason = DescribeFileError(errno);
      // Emptied so that DiscardOutputs removes just the temporaries of the outputs after this one.
      output.temporary.clear();
      DiscardOutputs(staged);
      return 0;
    }
    // The temporary now bears the output's name; forgetting the old one keeps a later failure from
    // discarding it.
    output.temporary.clear();
  }
  staged->clear();
  return 1;
}

// Ends with an empty list, so a second call does nothing.
void DiscardOutputs(std::vector<StagedOutput>* staged) {
  for (StagedOutput& output : *staged) {
    if (!output.temporary.empty()) DiscardTemporary(output.temporary);
  }
  staged->clear();
}
