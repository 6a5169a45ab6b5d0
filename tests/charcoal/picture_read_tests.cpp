// The reader at the edge of the process's descriptors: with none left below
// the limit, each picture of the table is refused as too many open files
// (never taken for a file that is not a picture); with one, it is read.
#include "picture_read.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string fixtures;  // the tests' pictures (made by pictures.py)

// Every descriptor below a lowered limit taken, but for free of them; all
// given back, and the limit restored, when it goes.
class Crowd {
 public:
  explicit Crowd(int free) {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit low = old_;
    low.rlim_cur = 256;
    setrlimit(RLIMIT_NOFILE, &low);
    for (int taken; (taken = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(taken);
    for (int i = 0; i < free && !held_.empty(); i++) {
      close(held_.back());
      held_.pop_back();
    }
  }
  ~Crowd() {
    for (int taken : held_) close(taken);
    setrlimit(RLIMIT_NOFILE, &old_);
  }

 private:
  rlimit old_;
  std::vector<int> held_;
};

// 1 when the picture was read and all its pixels sent, else the reason.
std::string ReadAll(const std::string& name) {
  std::vector<PictureFile> parts;
  std::string reason;
  if (!ReadPictureFile(fixtures + "/" + name, &parts, &reason)) return reason;
  for (PictureFile& part : parts) {
    if (SendPixels(
            &part, [](const uint8_t*, size_t) { return 1; }, &reason) != 1)
      return reason;
  }
  return "1";
}

class FewDescriptors : public testing::TestWithParam<const char*> {};

// The file's own descriptor is all that reading takes: with none free the
// open fails as itself, with one or more the picture is read.
TEST_P(FewDescriptors, OneIsEnough) {
  // Read once with descriptors to spare: UBSan's first check of a dynamic
  // type needs a pipe of its own, and finds none later.
  EXPECT_EQ(ReadAll(GetParam()), "1");
  for (int free = 0; free <= 3; free++) {
    std::string read;
    {
      Crowd crowd(free);
      read = ReadAll(GetParam());
    }
    EXPECT_EQ(read, free == 0 ? "too many open files" : "1") << free << " free";
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, FewDescriptors,
                         testing::Values("tiny.png", "photo.jpg", "anim.gif", "pages.tif",
                                         "mixed.tif", "anim.webp", "grey.pgm"));

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (argc != 2) {
    fprintf(stderr, "usage: %s FIXTURES\n", argv[0]);
    return 2;
  }
  fixtures = argv[1];
  std::string reason;
  if (!StartPictureLibrary(argv[0], &reason)) {
    fprintf(stderr, "%s\n", reason.c_str());
    return 1;
  }
  return RUN_ALL_TESTS();
}
