// The Win32 implementation of the platform interface, against the real system (Wine in the tests).
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/handle_table.h"
#include "platform/os.h"
#include "platform/runtime_handles_win32.h"

namespace pageout::platform {
namespace {

// Builds the string from the count GetCurrentDirectoryA returns, which on success is the number of
// characters copied without the terminating NUL.
std::string CurrentDirectory() {
  char buffer[MAX_PATH + 1] = {};
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  return std::string(buffer, length);
}

std::string Joined(const std::string& dir, const std::string& name) {
  return dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// Each test runs in a fresh folder that is the current directory while it runs.
class Win32OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = CurrentDirectory();
    char temp[MAX_PATH + 1] = {};
    GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns a path ending in a backslash, so the name is appended directly. The
    // process id and tick count keep runs in different processes, and tests started at different
    // ticks, in different folders.
    dir_ = std::string(temp) + "pageout-os-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount());
    ASSERT_NE(CreateDirectoryA(dir_.c_str(), nullptr), 0);
    ASSERT_NE(SetCurrentDirectoryA(dir_.c_str()), 0);
    // Reads the folder back from the system so that dir_ has the exact form the system reports,
    // the form FullPath results are compared against.
    dir_ = CurrentDirectory();
  }
  // Leaves the folder first, because a current directory cannot be removed. Files go before
  // subdirectories, and the folder goes last, since RemoveDirectoryA removes only empty
  // directories.
  void TearDown() override {
    SetCurrentDirectoryA(previous_.c_str());
    for (const std::string& name : created_) DeleteFileA(Joined(dir_, name).c_str());
    for (const std::string& name : created_dirs_) RemoveDirectoryA(Joined(dir_, name).c_str());
    RemoveDirectoryA(dir_.c_str());
  }
  // Creates or truncates name in the test folder with no sharing and writes bytes, leaving the
  // file pointer after them. The caller must close the returned handle; TearDown deletes the file
  // by name.
  HANDLE MakeFile(const std::string& name, const std::string& bytes) {
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
    created_.push_back(name);
    return file;
  }

  // The process-wide implementation under test, the same object in every test.
  Os& os_ = System();
  std::string previous_;
  std::string dir_;
  // Names relative to dir_, deleted by TearDown; created_dirs_ holds the directories, which are
  // removed after the files.
  std::vector<std::string> created_;
  std::vector<std::string> created_dirs_;
};

TEST_F(Win32OsTest, FullPathIsFormedAgainstTheCurrentDirectoryWhateverItsLength) {
  EXPECT_EQ(os_.FullPath("a.txt"), Joined(dir_, "a.txt"));
  // The .. step must be resolved, not just prefixed with the folder.
  EXPECT_EQ(os_.FullPath("sub\\..\\b.txt"), Joined(dir_, "b.txt"));
  // A full path of 258 characters does not fit the room of the first request; it comes back whole
  // and the caller decides what it is good for.
  const std::string long_name(258 - dir_.size() - 1, 'x');
  // With a dir_ of 40 characters, long_name has 217, and the joined path is 40 + 1 + 217 = 258.
  const std::optional<std::string> long_path = os_.FullPath(long_name);
  ASSERT_TRUE(long_path.has_value());
  EXPECT_EQ(long_path->size(), 258u);
  EXPECT_EQ(*long_path, Joined(dir_, long_name));
}

TEST_F(Win32OsTest, QueryAttributesTellsFilesDirectoriesAndWhyAQueryFailed) {
  CloseHandle(MakeFile("file.txt", "x"));
  ASSERT_NE(CreateDirectoryA("dir", nullptr), 0);
  created_dirs_.push_back("dir");
  const Attributes file = os_.QueryAttributes("file.txt");
  EXPECT_TRUE(file.ok);
  EXPECT_FALSE(file.directory);
  const Attributes dir = os_.QueryAttributes("dir");
  EXPECT_TRUE(dir.ok);
  EXPECT_TRUE(dir.directory);
  const Attributes missing = os_.QueryAttributes("missing.txt");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.error, err::kFileNotFound);
  // A missing folder in the path gives path-not-found rather than file-not-found.
  const Attributes missing_dir = os_.QueryAttributes("nowhere\\missing.txt");
  EXPECT_FALSE(missing_dir.ok);
  EXPECT_EQ(missing_dir.error, err::kPathNotFound);
}

TEST_F(Win32OsTest, ReadAndSeekBackOnADiskFile) {
  const HANDLE file = MakeFile("rw.txt", "abcdef");
  // MakeFile left the pointer after the six bytes written, so it is rewound before reading.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  const Handle handle = reinterpret_cast<Handle>(file);
  EXPECT_EQ(os_.KindOf(handle), FileKind::kDisk);
  char buffer[16] = {};
  IoResult got = os_.Read(handle, buffer, 4);
  EXPECT_EQ(std::string(buffer, got.bytes), "abcd");
  // From position 4 this goes back to 2, so the next read returns "cdef".
  EXPECT_TRUE(os_.SeekBack(handle, 2));
  got = os_.Read(handle, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, got.bytes), "cdef");
  // At end of file a read succeeds with zero bytes; it is not a failure.
  got = os_.Read(handle, buffer, sizeof buffer);
  EXPECT_TRUE(got.ok);
  EXPECT_EQ(got.bytes, 0u);
  CloseHandle(file);
}

TEST_F(Win32OsTest, EnvironmentNamesCompareWithoutRegardToCase) {
  ASSERT_NE(SetEnvironmentVariableA("PAGEOUT_OS_TEST", "a value"), 0);
  EXPECT_EQ(os_.GetEnv("pageout_os_test"), "a value");
  // An empty value is set and distinct from an unset one, which comes back as nullopt.
  ASSERT_NE(SetEnvironmentVariableA("PAGEOUT_OS_TEST", ""), 0);
  EXPECT_EQ(os_.GetEnv("PAGEOUT_OS_TEST"), "");
  ASSERT_NE(SetEnvironmentVariableA("PAGEOUT_OS_TEST", nullptr), 0);
  EXPECT_EQ(os_.GetEnv("PAGEOUT_OS_TEST"), std::nullopt);
  const std::string long_value(1000, 'v');
  ASSERT_NE(SetEnvironmentVariableA("PAGEOUT_OS_TEST", long_value.c_str()), 0);
  EXPECT_EQ(os_.GetEnv("PAGEOUT_OS_TEST"), long_value);
  SetEnvironmentVariableA("PAGEOUT_OS_TEST", nullptr);
  EXPECT_TRUE(os_.IsNtFamily());
}

// The lead bytes read from the code page's ranges are the ones the system itself names, in whatever
// code page the tests run (the double-byte ones are tested end to end in code page 932).
TEST_F(Win32OsTest, LeadBytesAreThoseOfTheAnsiCodePage) {
  // Every byte value 0 to 255 is checked, and the failing byte is printed with the expectation.
  for (unsigned byte = 0; byte < 256; ++byte) {
    const auto b = static_cast<unsigned char>(byte);
    EXPECT_EQ(os_.IsLeadByte(b), IsDBCSLeadByte(b) != 0) << byte;
  }
}

TEST_F(Win32OsTest, StartAndWaitGivesTheExitCodeOrTheErrorOfAFailedStart) {
  char system_dir[MAX_PATH + 1] = {};
  GetSystemDirectoryA(system_dir, sizeof system_dir);
  const std::string cmd = Joined(system_dir, "cmd.exe");
  // The program path and the command line are passed separately, with the program's own name as
  // the command line's first word.
  const ChildResult ran = os_.StartAndWait(cmd, {}, "cmd.exe /c exit 7");
  EXPECT_TRUE(ran.started);
  EXPECT_EQ(ran.exit_code, 7);
  // exit -1 leaves every bit of the exit code set, which must read back as -1, not as a large
  // unsigned number.
  const ChildResult all_bits = os_.StartAndWait(cmd, {}, "cmd.exe /c exit -1");
  EXPECT_TRUE(all_bits.started);
  EXPECT_EQ(all_bits.exit_code, -1);
  // No such file exists in the fresh test folder, so the start fails with the file-not-found code.
  const ChildResult missing = os_.StartAndWait(Joined(dir_, "missing.exe"), {}, "missing.exe");
  EXPECT_FALSE(missing.started);
  EXPECT_EQ(missing.error, err::kFileNotFound);
}

TEST_F(Win32OsTest, SystemMessagesComeFromTheSystemTable) {
  const std::optional<std::string> text = os_.SystemMessage(err::kFileNotFound);
  ASSERT_TRUE(text.has_value());
  EXPECT_GT(text->size(), 2u);
  // System texts keep their CR LF ending.
  EXPECT_EQ(text->substr(text->size() - 2), "\r\n");
  // A number carrying kPosixErrnoBase gets no text from the system table.
  EXPECT_EQ(os_.SystemMessage(err::kPosixErrnoBase | 5u), std::nullopt);
}

TEST_F(Win32OsTest, RuntimeHandleSlotsDescribeTheOpenLowLevelHandles) {
  const int text_file = _open("text.txt", _O_CREAT | _O_RDWR | _O_TEXT, 0600);
  const int binary_file = _open("binary.txt", _O_CREAT | _O_RDWR | _O_BINARY, 0600);
  const int private_file = _open("private.txt", _O_CREAT | _O_RDWR | _O_NOINHERIT, 0600);
  created_.insert(created_.end(), {"text.txt", "binary.txt", "private.txt"});
  int pipe_ends[2] = {-1, -1};
  // The pipe adds two more descriptors whose slots must carry kPipe.
  ASSERT_EQ(_pipe(pipe_ends, 256, _O_BINARY), 0);
  // Descriptors 0 to 2 are the standard streams, so new ones are at least 3.
  ASSERT_GE(text_file, 3);
  ASSERT_GE(binary_file, 3);
  ASSERT_GE(private_file, 3);

  const std::vector<HandleSlot> slots = RuntimeHandleSlots();
  // Slots are indexed by descriptor number; at() fails the test on an index out of range.
  const auto slot = [&](int fd) { return slots.at(static_cast<std::size_t>(fd)); };
  const int highest = std::max({text_file, binary_file, private_file, pipe_ends[0], pipe_ends[1]});
  EXPECT_GE(slots.size(), static_cast<std::size_t>(highest + 1));

  EXPECT_EQ(slot(text_file).flags, handle_flag::kOpen | handle_flag::kText);
  EXPECT_TRUE(slot(text_file).inheritable);
  // The slot keeps the operating-system handle as a 32-bit value.
  EXPECT_EQ(slot(text_file).handle, static_cast<std::uint32_t>(_get_osfhandle(text_file)));
  EXPECT_EQ(slot(binary_file).flags, handle_flag::kOpen);
  EXPECT_FALSE(slot(private_file).inheritable);
  EXPECT_EQ(slot(pipe_ends[0]).flags, handle_flag::kOpen | handle_flag::kPipe);

  // Collecting the slots leaves every handle in the mode it had.
  EXPECT_EQ(_setmode(text_file, _O_TEXT), _O_TEXT);
  // _setmode returns the mode the descriptor had before, so these two checks show that the text
  // file is still text and the binary file still binary.
  EXPECT_EQ(_setmode(binary_file, _O_BINARY), _O_BINARY);

  // In the table the handle that may not be inherited travels as flag 0 and handle -1.
  const std::vector<std::uint8_t> table = BuildHandleTable(slots);
  // The count is a 16-bit little-endian value in bytes 0 and 1. One flag byte per slot follows
  // from offset 4, then one 4-byte handle per slot. With a count of 8 and private_file 5, the flag
  // is at byte 9 and the handle at 4 + 8 + 20 = 32.
  const std::size_t count = table[0] | (std::size_t{table[1]} << 8);
  ASSERT_GT(count, static_cast<std::size_t>(private_file));
  EXPECT_EQ(table[4 + static_cast<std::size_t>(private_file)], 0);
  const std::size_t private_handle = 4 + count + 4 * static_cast<std::size_t>(private_file);
  // A handle of -1 is all 0xFF, so its first and last bytes are checked.
  EXPECT_EQ(table[private_handle], 0xFF);
  EXPECT_EQ(table[private_handle + 3], 0xFF);

  for (int fd : {text_file, binary_file, private_file, pipe_ends[0], pipe_ends[1]}) _close(fd);
}

}  // namespace
}  // namespace pageout::platform
