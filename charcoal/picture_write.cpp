/*
 * Turns result pixels into encoded files in two steps, so that a failure while encoding leaves the
 * existing outputs as they were. StageOutputs takes the paths in turn: it builds a libvips image
 * over the caller's pixels, encodes it, and keeps the result in a temporary, or in memory for
 * standard output. CommitOutputs then puts the staged entries in place in order, and
 * DiscardOutputs drops those not yet committed. In between, failures travel as VError with their
 * text in libvips' error buffer, until the staging code turns them into a reason and 0.
 */
#include "picture_write.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vips/vips8>

#include "numbered_outputs.h"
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
  // new_from_memory makes no copy, so results must outlive the encoding. With frames of 100 x 50,
  // frame 2 begins at byte 2 x 5000 x 3 = 30000.
  VImage image = rows != nullptr ? RowsImage(rows, static_cast<int>(input.width))
                                 : VImage::new_from_memory(
                                       const_cast<uint8_t*>(results) + first * framePixels * 3,
                                       count * framePixels * 3, input.width, input.height * count,
                                       3, VIPS_FORMAT_UCHAR);
  if (format->holdsAlpha && !input.alpha.empty()) {
    // With --frames the results repeat the input's frames; so does alpha.
    const uint8_t* alpha = input.alpha.data() + (first % input.frameCount) * framePixels;
    // The frames wanted run past the input's last one, so no single stretch of alpha holds them.
    // With 3 input frames, first 0 and count 6, result frame 4 gets alpha frame 1. A single frame
    // always fits and is read in place.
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
  // The copy has a header of its own for the metadata set below, and shares the pixels. A
  // resolution of 1.0 is what libvips uses when none is known.
  image = image.copy(VImage::option()
                         ->set("interpretation", VIPS_INTERPRETATION_sRGB)
                         ->set("xres", input.xres > 0 ? input.xres : 1.0)
                         ->set("yres", input.yres > 0 ? input.yres : 1.0));
  for (const MetadataField& field : input.fields) {
    vips_image_set_blob_copy(image.get_image(), field.name.c_str(), field.bytes.data(),
                             field.bytes.size());
  }
  if (!input.colourProfile.empty()) {
    vips_image_set_blob_copy(image.get_image(), "icc-profile-data", input.colourProfile.data(),
                             input.colourProfile.size());
  }
  // The pixels are upright already: any other value would make viewers turn them again.
  image.set("orientation", 1);
  if (count > 1) {
    // Savers cut the strip into pages by this height: 4 frames of 50 rows are one image of 200
    // rows with page-height 50.
    image.set("page-height", static_cast<int>(input.height));
    if (!input.delays.empty()) {
      std::vector<int> delays(count);
      // Delays repeat as the frames do: with 3 of them, result frame 4 takes delay 1.
      for (uint32_t i = 0; i < count; i++)
        delays[i] = input.delays[(first + i) % input.delays.size()];
      image.set("delay", delays);
    }
    if (input.loop >= 0) image.set("loop", input.loop);
  } else {
    // One picture plays once: without this GIF's saver gives it a loop.
    image.set("loop", 1);
  }
  return image;
}

// libvips 8.14 writes only the first page of a multi-page TIFF to a target;
// its file saver writes them all, to the temporary made for it (in a folder
// no one else can write to, so that libtiff's reopening by name is safe).
int SavesByFileName(const OutputFormat* format) { return strcmp(format->saver, "tiffsave") == 0; }

// The saver's options we set unless the user's own say otherwise.
vips::VOption* DefaultOptions(const OutputFormat* format, const WriteSettings& settings) {
  vips::VOption* options = VImage::option();
  const int isJpeg = strcmp(format->saver, "jpegsave") == 0;
  // A quality of 0 leaves Q to the saver, except for JPEG, which gets 90. A Q among the user's own
  // options wins over both.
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

std::string SuffixOf(const OutputFormat* format, const WriteSettings& settings) {
  // libvips' PNM saver is told which kind (ppm, pgm) by an option.
  if (strcmp(format->saver, "ppmsave") == 0) {
    // substr(1) drops the dot: the extension .pgm without user options gives .ppm[format=pgm].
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
  // The failed lookup left a message, which would otherwise come before that of a later failure.
  vips_error_clear();
  vips::VTarget memory = vips::VTarget::new_to_memory();
  image.write_to_target(suffix.c_str(), memory, options);
  VipsBlob* blob = nullptr;
  // g_object_get hands over a reference to the blob, released below once the bytes are copied. The
  // copy lets the caller use g_free whichever way the file was encoded.
  g_object_get(memory.get_target(), "blob", &blob, nullptr);
  const void* data = vips_blob_get(blob, size);
  *buffer = g_memdup2(data, *size);
  vips_area_unref(VIPS_AREA(blob));
}

// A failure of libtiff's own writes says no more than "write error".
void ThrowWithCause(int descriptor) {
  struct statvfs disk;
  if (fstatvfs(descriptor, &disk) == 0 && disk.f_bavail == 0) {
    // TakeLibraryError reports only the first line, so the vague message has to go before the real
    // cause is added. When the disk is not full, libvips' own text stays.
    vips_error_clear();
    vips_error("charcoal", "%s", DescribeFileError(ENOSPC).c_str());
  }
  throw VError();
}

// A descriptor below 0 stands for standard output: the encoded file goes into bytes and is not
// written yet. Otherwise it ends up in the temporary that descriptor has open, and closing that is
// left to the caller.
void Encode(const VImage& image, const OutputFormat* format, const WriteSettings& settings,
            int descriptor, const std::string& temporary, std::vector<uint8_t>* bytes) {
  // libvips frees the options with the call that takes them, so they can be used on only one of
  // the paths below.
  vips::VOption* options = DefaultOptions(format, settings);
  if (descriptor >= 0 && SavesByFileName(format)) {
    try {
      VImage::call_option_string(format->saver, settings.saveOptions.c_str(),
                                 options->set("in", image)->set("filename", temporary.c_str()));
    } catch (const VError&) {
      ThrowWithCause(descriptor);
    }
    return;
  }
  // Encoded whole, then written here: a failed write names its cause.
  void* buffer = nullptr;
  size_t size = 0;
  EncodeToMemory(image, SuffixOf(format, settings), options, &buffer, &size);
  if (descriptor < 0) {
    bytes->assign(static_cast<uint8_t*>(buffer), static_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return;
  }
  int written = WriteAll(descriptor, static_cast<uint8_t*>(buffer), size);
  // Saved at once, as g_free may change errno.
  int error = errno;
  g_free(buffer);
  if (!written) {
    vips_error("charcoal", "%s", DescribeFileError(error).c_str());
    throw VError();
  }
}

}  // namespace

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
    default: return strerror(error);
  }
}

// A link as the output: the file it names is replaced, the link stays.
std::string ResolvedOutput(const std::string& path) {
  struct stat status;
  // A path that does not exist yet or is no link is used as it stands, and so is a link that
  // realpath cannot resolve.
  if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string resolved = real;
  free(real);
  return resolved;
}

std::vector<std::string> OutputPaths(const std::string& output, const OutputFormat* format,
                                     uint32_t results) {
  // Standard output is a single stream, so it stays one path whatever the format.
  if (format->holdsFrames || output == "-") return {output};
  return NumberedOutputs(output, results, "/");
}

int StageOutputs(const PictureFile& input, const uint8_t* results, ResultRows* rows,
                 uint32_t resultFrames, const std::vector<std::string>& paths,
                 const OutputFormat* format, const WriteSettings& settings,
                 std::vector<StagedOutput>* staged, std::string* failedPath, std::string* reason) {
  staged->clear();
  for (size_t i = 0; i < paths.size(); i++) {
    // Added before anything can fail, so that DiscardOutputs finds this temporary with the earlier
    // ones: if encoding the third of four outputs fails, three temporaries are removed.
    staged->push_back(StagedOutput{paths[i] == "-" ? paths[i] : ResolvedOutput(paths[i]), "", {}});
    StagedOutput& output = staged->back();
    // A lone path takes all the result frames; otherwise path i takes frame i alone, so there must
    // not be more paths than frames.
    const uint32_t first = paths.size() == 1 ? 0 : static_cast<uint32_t>(i);
    const uint32_t count = paths.size() == 1 ? resultFrames : 1;
    int descriptor = -1;
    if (paths[i] != "-") {
      descriptor = CreateTemporary(output.path, &output.temporary);
      if (descriptor < 0) {
        output.temporary.clear();
        *failedPath = paths[i];
        *reason = DescribeFileError(errno);
        DiscardOutputs(staged);
        return 0;
      }
    }
    try {
      // Declared outside the call because the image may point into this buffer until Encode has
      // finished.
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
    // Some file systems report a failed write only at close, so the output counts as staged only
    // after this.
    if (descriptor >= 0 && close(descriptor) != 0) {
      *failedPath = paths[i];
      *reason = DescribeFileError(errno);
      DiscardOutputs(staged);
      return 0;
    }
  }
  return 1;
}

int NamesSaveOption(const std::string& saveOptions, const char* name) {
  size_t start = 0;
  // For "Q=80,strip" the first turn ends at 4 and compares Q; the second starts at 5 and compares
  // strip whole, as it has no "=". The next start, 11, is past the size of 10 and ends the loop.
  while (start <= saveOptions.size()) {
    size_t end = saveOptions.find(',', start);
    if (end == std::string::npos) end = saveOptions.size();
    const std::string word = saveOptions.substr(start, end - start);
    if (word.substr(0, word.find('=')) == name) return 1;
    start = end + 1;
  }
  return 0;
}

int CheckSaveOptions(const OutputFormat* format, const WriteSettings& settings,
                     std::string* reason) {
  if (settings.saveOptions.empty()) return 1;
  try {
    VImage sample = VImage::black(16, 16, VImage::option()->set("bands", 3))
                        .cast(VIPS_FORMAT_UCHAR)
                        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    void* buffer = nullptr;
    size_t size = 0;
    // The suffix and defaults are built as Encode builds them, so the user's options are tried
    // together with ours. Only success matters, and the encoded bytes are dropped.
    sample.write_to_buffer(SuffixOf(format, settings).c_str(), &buffer, &size,
                           DefaultOptions(format, settings));
    g_free(buffer);
  } catch (const VError&) {
    *reason = TakeLibraryError();
    return 0;
  }
  return 1;
}

// Adds to staged without clearing it, unlike StageOutputs. On failure it removes its own temporary
// only, and entries staged earlier stay.
int StageBytes(const std::string& path, std::vector<uint8_t> bytes,
               std::vector<StagedOutput>* staged, std::string* reason) {
  if (path == "-") {
    staged->push_back(StagedOutput{path, "", std::move(bytes)});
    return 1;
  }
  StagedOutput output{ResolvedOutput(path), "", {}};
  const int descriptor = CreateTemporary(output.path, &output.temporary);
  if (descriptor < 0) return *reason = DescribeFileError(errno), 0;
  const int written = WriteAll(descriptor, bytes.data(), bytes.size());
  // Kept because close may overwrite errno; when both fail, the write's reason is the one given.
  const int error = errno;
  if (close(descriptor) != 0 || !written) {
    *reason = DescribeFileError(written ? errno : error);
    DiscardTemporary(output.temporary);
    return 0;
  }
  staged->push_back(output);
  return 1;
}

int CommitOutputs(std::vector<StagedOutput>* staged, const struct timespec* times,
                  std::string* failedPath, std::string* reason) {
  for (StagedOutput& output : *staged) {
    // An empty temporary marks standard output, written here to descriptor 1; times has no use
    // there.
    int done = output.temporary.empty() ? WriteAll(1, output.bytes.data(), output.bytes.size())
                                        : CommitTemporary(output.temporary, output.path, times);
    if (!done) {
      *failedPath = output.path;
      *reason = DescribeFileError(errno);
      // Emptied so that DiscardOutputs passes over this entry. Outputs committed before it stay in
      // place; those after it lose their temporaries.
      output.temporary.clear();
      DiscardOutputs(staged);
      return 0;
    }
    output.temporary.clear();
  }
  staged->clear();
  return 1;
}

void DiscardOutputs(std::vector<StagedOutput>* staged) {
  for (StagedOutput& output : *staged) {
    if (!output.temporary.empty()) DiscardTemporary(output.temporary);
  }
  staged->clear();
}
