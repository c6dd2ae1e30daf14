// A host that starts a program must not hand it the files the library has
// open: every descriptor of the file classes and of the file sink is
// close-on-exec.
#include <znk/io/FileDataReadStream.h>
#include <znk/io/FileDataStream.h>
#include <znk/io/FileDataWriteStream.h>
#include <znk/io/FileSystem.h>
#include <znk/io/TempFile.h>
#include <znk/reporting/FileStreamTracerSink.h>

#include "core/ansi/infrastructure/CrtFile.h"
#include "Scratch.h"

#include <gtest/gtest.h>

#include <memory>

using namespace quembral::platform::core;
using scratch::Directory;

namespace {

// Opens the same few files through the different classes and keeps all of them open until the
// descriptors have been listed. A stream closed earlier would drop out of the list and go
// unchecked.
TEST(CloseOnExec, EveryDescriptorOfTheFileClassesAndTheFileSink) {
  Directory dir;
  scratch::WriteFile(dir.path("r"), "read me");
  std::wstring const r = dir.wpath("r");
  io::FileDataReadStream plain(r.c_str(), 0);
  io::FileDataReadStream locked(r.c_str(), 0);
  locked.lockOnOpen();
  io::FileDataReadStream noLinks(r.c_str(), 0);
  noLinks._refuseSymbolicLinks();
  io::FileDataWriteStream writer(dir.wpath("w").c_str(), 0);
  io::FileDataStream created(dir.wpath("c").c_str(), L"wb+", 0);
  io::FileDataStream updated(r.c_str(), L"rb+", 0);
  ASSERT_TRUE(plain.openForRead() && locked.openForRead() && noLinks.openForRead());
  ASSERT_TRUE(writer.openForWrite() && created.open() && updated.open());
  io::CrtFile_OStream crtOut(dir.wpath("o").c_str(), "wb");
  io::CrtFile_IStream crtIn(r.c_str(), "rb");
  io::FileHelper::Handle* lock = nullptr;
  ASSERT_TRUE(io::FileSystem::FileLock(r.c_str(), false, &lock));
  // Temporary files must land in the scratch directory, since only descriptors under its root are
  // listed. The path is set to /tmp/ again as soon as the file exists.
  ASSERT_TRUE(TempFile::SetTempPath(string::WideString(Directory::Wide(dir.root()).c_str())));
  std::unique_ptr<TempFile> temp(TempFile::Create(nullptr, true, 0));
  TempFile::SetTempPath(string::WideString(L"/tmp/"));
  ASSERT_NE(temp->getOutputStream(), nullptr);
  reporting::FileStreamTracerSink log(dir.wpath("log").c_str());

  auto const open = scratch::DescriptorsUnder(dir.root());
  // Without a lower bound the loop below would also pass on an empty or short list, having checked
  // little or nothing.
  EXPECT_GE(open.size(), 12u);
  for (auto const& d : open) EXPECT_TRUE(d.closeOnExec) << d.fd << " " << d.target;
  // The lock handle is given up only after the check, so its descriptor is among those listed.
  io::FileSystem::FileUnlock(lock);
}

}  // namespace
