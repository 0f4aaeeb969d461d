#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "quarn/q_exception.h"
#include "vm_fixture.h"

namespace quarn::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<uint8_t> kHaltFile = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71,
                                        0x04, 'm',  'a',  'i',  'n',  0x00, 0x00, 0x00, 0x00};

std::unique_ptr<QCodeBlock> FromBytes(const std::vector<uint8_t>& bytes) {
  return LoadCodeBlockFromMemory("mem.cod", bytes.data(), bytes.size());
}

class LoaderTest : public VmTest {
 protected:
  void SetUp() override {
    VmTest::SetUp();
    dir_ = fs::temp_directory_path() / ("qvm_loader_" + std::to_string(std::random_device()()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    VmTest::TearDown();
  }
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  fs::path dir_;
};

TEST_F(LoaderTest, TheEighteenByteHaltFile) {
  auto loaded = FromBytes(kHaltFile);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->CodeSize(), 1);
  EXPECT_EQ(loaded->DataSize(), 0);
  EXPECT_EQ(loaded->Code(), std::vector<uint8_t>{0x71});
  ASSERT_NE(loaded->FindSymbol("main"), nullptr);
  EXPECT_EQ(loaded->FindSymbol("main")->Address, 0);
  EXPECT_EQ(loaded->SymbolCount(), 1u);
}

TEST_F(LoaderTest, SymbolTables) {
  // No records: an empty table.
  auto bare = FromBytes(CodeFile({0x71, 0x70}, 2, {}));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->SymbolCount(), 0u);
  EXPECT_EQ(bare->DataSize(), 2);

  // Code size 0 gives empty code; a record with an empty name; a repeated name
  // keeps its first address; names are case-sensitive.
  auto named = FromBytes(CodeFile({}, 0, {{"", 3}, {"main", 1}, {"main", 2}, {"Main", 4}}));
  ASSERT_NE(named, nullptr);
  EXPECT_TRUE(named->Code().empty());
  EXPECT_EQ(named->SymbolCount(), 3u);
  EXPECT_EQ(named->FindSymbol("")->Address, 3);
  EXPECT_EQ(named->FindSymbol("main")->Address, 1);
  EXPECT_EQ(named->FindSymbol("Main")->Address, 4);
  EXPECT_EQ(named->FindSymbol("mai"), nullptr);

  // A 255-byte name, the longest a record can carry.
  std::string longest(255, 'x');
  auto wide = FromBytes(CodeFile({0x71}, 0, {{longest, 0}}));
  ASSERT_NE(wide, nullptr);
  EXPECT_NE(wide->FindSymbol(longest), nullptr);
}

TEST_F(LoaderTest, AFileEndingInsideAFieldThrowsReadBeyondEnd) {
  std::vector<uint8_t> full = CodeFile({0xB0, 1, 0, 0, 0}, 0, {{"main", 0}});
  // Cut inside the header, the code, the name and the address, and after the
  // name length and the name.
  for (size_t cut : {size_t(0), size_t(5), size_t(7), size_t(10), size_t(12), size_t(14), size_t(16), size_t(18), full.size() - 1}) {
    std::vector<uint8_t> part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
    try {
      FromBytes(part);
      ADD_FAILURE() << "no error for a file cut at " << cut;
    } catch (const QException& error) {
      EXPECT_STREQ(error.what(), "Read beyond end of file") << "cut at " << cut;
    }
  }
  EXPECT_TRUE(Hooks().Fatal.empty());
}

TEST_F(LoaderTest, HugeCodeSizeInAShortFileFailsWithoutAllocatingIt) {
  // The largest code size a file may state, in a file of nine bytes.
  CodeBuilder file_code;
  file_code.Int32(kMaxCodeFileSize - 8).Int32(0).Raw({0x71});
  const std::vector<uint8_t>& file = file_code.Bytes;
  EXPECT_THROW(FromBytes(file), QException);
  std::string path = Write("huge.cod", file);
  EXPECT_THROW(LoadCodeBlock(path), QException);
  // Nothing was cached: the repaired file loads under the same name.
  Write("huge.cod", kHaltFile);
  const QCodeBlock* repaired = LoadCodeBlock(path);
  ASSERT_NE(repaired, nullptr);
  EXPECT_EQ(repaired->CodeSize(), 1);
}

struct BadHeader {
  int32_t CodeSize;
  int32_t DataSize;
  const char* Message;
};

TEST_F(LoaderTest, NegativeOrOversizedSizesAreRefused) {
  const BadHeader cases[] = {
      {-1, 0, "invalid code file mem.cod: negative code size -1"},
      {INT32_MIN, 0, "invalid code file mem.cod: negative code size -2147483648"},
      {0, -5, "invalid code file mem.cod: negative data size -5"},
      {0, kMaxDataSize + 1, "invalid code file mem.cod: data size 16777217 too large"},
      {kMaxCodeFileSize - 7, 0, "invalid code file mem.cod: code size 67108857 too large"},
      {INT32_MAX, 0, "invalid code file mem.cod: code size 2147483647 too large"},
  };
  for (const BadHeader& bad : cases) {
    Hooks().Fatal.clear();
    CodeBuilder header;
    header.Int32(bad.CodeSize).Int32(bad.DataSize);
    EXPECT_EQ(FromBytes(header.Bytes), nullptr);
    EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{bad.Message});
  }
}

// A file of [codeSize] code bytes (HALT) and [records] symbol records, the
// first one named "main" and the others "s" and a number.
std::vector<uint8_t> FileWithRecords(int32_t codeSize, int32_t records, std::string_view lastName = "") {
  std::vector<uint8_t> file;
  file.reserve(static_cast<size_t>(codeSize) + 8 + static_cast<size_t>(records) * 12);
  CodeBuilder header;
  header.Int32(codeSize).Int32(0);
  file = header.Bytes;
  file.resize(file.size() + static_cast<size_t>(codeSize), 0x71);
  for (int32_t i = 0; i < records; ++i) {
    std::string name = i == 0 ? "main" : i == records - 1 ? std::string(lastName) : "s" + std::to_string(i);
    file.push_back(static_cast<uint8_t>(name.size()));
    file.insert(file.end(), name.begin(), name.end());
    file.insert(file.end(), {0, 0, 0, 0});
  }
  return file;
}

TEST_F(LoaderTest, FilesAtAndPastTheLimits) {
  const std::string kTooManyRecords =
      "invalid code file mem.cod: more than " + std::to_string(kMaxSymbolRecords) + " symbol records";
  // 8 + 9 bytes of "main" and the rest in code: exactly the largest file,
  // then one byte more in the last record's name.
  const int32_t fullCode = kMaxCodeFileSize - 8 - 9 - 5;
  const struct {
    const char* Name;
    std::vector<uint8_t> File;
    const char* Message;  // nullptr: the file loads
  } cases[] = {
      {"the most records", FileWithRecords(1, kMaxSymbolRecords), nullptr},
      {"one record too many", FileWithRecords(1, kMaxSymbolRecords + 1), kTooManyRecords.c_str()},
      {"the largest file", FileWithRecords(fullCode, 2, ""), nullptr},
      {"one byte more", FileWithRecords(fullCode, 2, "x"), "invalid code file mem.cod: longer than 67108864 bytes"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Name);
    Hooks() = HookRecord();
    auto loaded = FromBytes(test.File);
    if (test.Message == nullptr) {
      EXPECT_NE(loaded, nullptr);
      EXPECT_TRUE(Hooks().Fatal.empty());
    } else {
      EXPECT_EQ(loaded, nullptr);
      EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{test.Message});
    }
  }
}

// An endless input (a device or a FIFO fed forever) is refused at a limit;
// /dev/zero gives records of the empty name, repeated names count too.
TEST_F(LoaderTest, AnEndlessFileIsRefused) {
  EXPECT_EQ(LoadCodeBlock("/dev/zero"), nullptr);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"invalid code file /dev/zero: more than " +
                                                     std::to_string(kMaxSymbolRecords) + " symbol records"});
}

TEST_F(LoaderTest, MissingFileReportsOnceAndGivesNone) {
  std::string path = (dir_ / "missing.cod").string();
  EXPECT_EQ(LoadCodeBlock(path), nullptr);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"could not open " + path});
  EXPECT_EQ(Hooks().FatalIds, std::vector<int32_t>{0});
}

TEST_F(LoaderTest, DefaultHookPrintsTheMissingFileLine) {
  SetFatalErrorHook(DefaultFatalError);
  std::string path = (dir_ / "absent.cod").string();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(LoadCodeBlock(path), nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "fatal vm error: could not open " + path + "\n");
}

TEST_F(LoaderTest, ADirectoryCannotBeOpened) {
  std::string path = dir_.string();
  EXPECT_EQ(LoadCodeBlock(path), nullptr);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"could not open " + path});
}

TEST_F(LoaderTest, TheCacheIsKeyedByTheNameAsGiven) {
  std::string path = Write("test.cod", kHaltFile);
  const QCodeBlock* first = LoadCodeBlock(path);
  ASSERT_NE(first, nullptr);
  // The file changes, the cached block does not.
  Write("test.cod", CodeFile({0x70, 0x70, 0x71}, 0, {}));
  EXPECT_EQ(LoadCodeBlock(path), first);
  EXPECT_EQ(first->CodeSize(), 1);
  // The same file under another spelling is another key.
  std::string other = (dir_ / "." / "test.cod").string();
  const QCodeBlock* second = LoadCodeBlock(other);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->CodeSize(), 3);
}

// A reload caches the file as it is now; a context attached to the old block
// keeps it, runs it, and lets it go when it attaches another.
TEST_F(LoaderTest, ReloadReplacesTheCachedBlockAndAttachedContextsKeepTheOld) {
  std::string path = Write("script.cod", kHaltFile);
  const QCodeBlock* old_block = LoadCodeBlock(path);
  ASSERT_NE(old_block, nullptr);
  std::weak_ptr<const QCodeBlock> old_share = old_block->weak_from_this();
  context.AttachCodeBlock(old_block);

  Write("script.cod", MainFile(CodeBuilder().Op(Opcode::PUSHI, 5).Op(Opcode::TRAP)));
  const QCodeBlock* new_block = ReloadCodeBlock(path);
  ASSERT_NE(new_block, nullptr);
  EXPECT_NE(new_block, old_block);
  EXPECT_EQ(new_block->CodeSize(), 6);
  EXPECT_EQ(LoadCodeBlock(path), new_block);

  ASSERT_FALSE(old_share.expired());
  ASSERT_TRUE(context.SelectEntry("main"));
  RunQuietly();
  EXPECT_EQ(context.LastStop(), QStopReason::Finished);
  EXPECT_EQ(context.CodeBlock()->CodeSize(), 1);
  context.AttachCodeBlock(new_block);
  EXPECT_TRUE(old_share.expired());
  ASSERT_TRUE(context.SelectEntry("main"));
  RunQuietly();
  EXPECT_EQ(Hooks().Traps, std::vector<std::string>{"5"});
}

// A reload that fails leaves the cache as it was.
TEST_F(LoaderTest, AFailedReloadKeepsTheCachedBlock) {
  std::string path = Write("script.cod", kHaltFile);
  const QCodeBlock* cached = LoadCodeBlock(path);
  ASSERT_NE(cached, nullptr);
  CodeBuilder negative;
  negative.Int32(-1).Int32(0);
  Write("script.cod", negative.Bytes);
  EXPECT_EQ(ReloadCodeBlock(path), nullptr);
  EXPECT_EQ(Hooks().Fatal, std::vector<std::string>{"invalid code file " + path + ": negative code size -1"});
  Write("script.cod", {0x01, 0x00});
  EXPECT_THROW(ReloadCodeBlock(path), QException);
  EXPECT_EQ(LoadCodeBlock(path), cached);
  // Reloading a name never loaded caches it.
  std::string fresh = Write("fresh.cod", kHaltFile);
  const QCodeBlock* first = ReloadCodeBlock(fresh);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(LoadCodeBlock(fresh), first);
}

TEST_F(LoaderTest, UnloadDropsTheNameAndTheLastContextFreesTheBlock) {
  std::string path = Write("script.cod", kHaltFile);
  EXPECT_FALSE(UnloadCodeBlock(path));
  const QCodeBlock* first = LoadCodeBlock(path);
  ASSERT_NE(first, nullptr);
  std::weak_ptr<const QCodeBlock> share = first->weak_from_this();
  {
    QContext a, b;
    a.AttachCodeBlock(first);
    b.AttachCodeBlock(first);
    EXPECT_TRUE(UnloadCodeBlock(path));
    EXPECT_FALSE(UnloadCodeBlock(path));
    a.AttachCodeBlock(nullptr);
    EXPECT_FALSE(share.expired());
  }
  EXPECT_TRUE(share.expired());
  // The next load reads the file as it is now.
  Write("script.cod", CodeFile({0x70, 0x71}, 0, {{"main", 0}}));
  const QCodeBlock* second = LoadCodeBlock(path);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->CodeSize(), 2);
}

// The run holds the block while a hook detaches its only other owner: the
// loop never reads freed code (the sanitizer build checks it).
void DetachCurrent(int32_t, std::string_view) { CurrentContext()->AttachCodeBlock(nullptr); }

TEST_F(LoaderTest, AHookThatDetachesTheLastShareEndsTheRunSafely) {
  std::string path = Write("script.cod", MainFile(CodeBuilder().Op(Opcode::PUSHI, 1).Op(Opcode::TRAP).Op(Opcode::HALT)));
  context.AttachCodeBlock(LoadCodeBlock(path));
  ASSERT_TRUE(context.SelectEntry("main"));
  std::weak_ptr<const QCodeBlock> share = context.CodeBlock()->weak_from_this();
  ASSERT_TRUE(UnloadCodeBlock(path));
  SetTrapHook(DetachCurrent);
  RunQuietly();
  EXPECT_TRUE(share.expired());
  EXPECT_EQ(context.CodeBlock(), nullptr);
  EXPECT_TRUE(context.IsFinished());
}

// A memory block the host moved into a shared_ptr is shared by its contexts
// like a cached one; one it keeps in its unique_ptr is not.
TEST_F(LoaderTest, AMemoryBlockInASharedPtrIsKeptByItsContexts) {
  std::shared_ptr<const QCodeBlock> shared = FromBytes(kHaltFile);
  std::weak_ptr<const QCodeBlock> share = shared;
  context.AttachCodeBlock(shared.get());
  shared.reset();
  EXPECT_FALSE(share.expired());
  context.AttachCodeBlock(nullptr);
  EXPECT_TRUE(share.expired());

  auto owned = FromBytes(kHaltFile);
  context.AttachCodeBlock(owned.get());
  EXPECT_TRUE(owned->weak_from_this().expired());
}

TEST_F(LoaderTest, MemoryBlocksAreNotCached) {
  auto a = FromBytes(kHaltFile);
  auto b = FromBytes(kHaltFile);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a.get(), b.get());
}

}  // namespace
}  // namespace quarn::testing
