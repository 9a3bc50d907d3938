// fault-fs: a file system in user space that passes everything through to a folder, and fails
// on request the way a failing or remote target does, so that the jobs can be tried on one.
//
//   fault-fs BACKING MOUNTPOINT [--log FILE] [--fail-fsync] [--fail-fsyncdir] [--fsync-gate FILE]
//                               [--read-only-after BYTES] [--fail-write-after BYTES] [--full-after BYTES]
//                               [--fail-rename-to NAME] [--refuse-new-files] [--fail-lock ERROR] [--threads]
//                               [--list-gate FILE] [--delay MILLISECONDS]
//
//   --log FILE                appends "fsync PATH", "fsyncdir PATH" and "rename FROM TO" lines, in
//                             the order the calls come (paths from the mount's top, "/" first), and
//                             "failed CALL PATH ERROR" for each call failed on request (a rename's
//                             PATH is "FROM TO"; ERROR the error's name: EIO, EROFS, EACCES,
//                             ENOLCK, ENOSPC, else its number)
//   --fail-fsync              every fsync and fsyncdir fails with EIO, after it is logged
//   --fail-fsyncdir           every fsyncdir fails with EIO, after it is logged; fsync succeeds
//   --fsync-gate FILE         every fsync and fsyncdir waits, after it is logged, until FILE exists
//   --read-only-after BYTES   once more than BYTES were written, whatever would change the file
//                             system fails with EROFS, as a target remounted read-only does
//   --fail-write-after BYTES  once more than BYTES were written, every write fails with EIO, as a
//                             device that dropped off (or a lost network connection) makes it
//   --full-after BYTES        once more than BYTES were written, every write fails with ENOSPC, as a
//                             full file system makes it
//   --fail-rename-to NAME     a rename onto the name NAME (its last component) fails with EIO
//   --refuse-new-files        every new file is refused with EACCES, as a folder this user may not
//                             write refuses it (new folders are made)
//   --fail-lock ERROR         the file system takes flock requests itself, as a network one does,
//                             and fails every request for a lock with ERROR (EIO, EACCES, ENOLCK or
//                             a number); letting go succeeds. Without it the kernel keeps flock
//                             locks itself, as for any file system in user space that takes none
//   --threads                 answers several calls at once, each on a thread of its own, as a
//                             network file system does; without it, one call at a time, as most
//                             file systems in user space for a stick do
//   --list-gate FILE          every folder opened to be listed is logged ("opendir PATH") and waits,
//                             once logged, until FILE exists, as a listing on a remote file system
//                             that stalls does
//   --delay MILLISECONDS      every look-up, folder opening and listing waits that long first, as on
//                             a slow device or a remote file system far away
//
// It runs in the foreground until it is unmounted. Mounting needs root.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Settings {
    int root = -1;
    int log = -1;
    bool failFsync = false;
    bool failFsyncDir = false;
    std::string gate;
    std::string listGate;
    int delayMs = 0;
    long long readOnlyAfter = -1;
    long long failWriteAfter = -1;
    long long fullAfter = -1;
    std::string failRenameTo;
    bool refuseNewFiles = false;
    int failLock = 0;
    bool threads = false;
    std::atomic<long long> written{0};  // calls may come at once (--threads)
} g;

// The errors the options name, by name.
constexpr struct {
    const char* name;
    int error;
} kErrors[] = {{"EIO", EIO}, {"EROFS", EROFS}, {"EACCES", EACCES}, {"ENOLCK", ENOLCK}, {"ENOSPC", ENOSPC}};

std::string ErrorName(int error)
{
    for (const auto& e : kErrors)
        if (e.error == error) return e.name;
    return std::to_string(error);
}

// An error given by name or number; 0 for anything else.
int ParseError(const std::string& text)
{
    for (const auto& e : kErrors)
        if (text == e.name) return e.error;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && n > 0 && n < 4096 ? static_cast<int>(n) : 0;
}

std::string Rel(const char* path) { return path[1] ? std::string(path + 1) : std::string("."); }

bool ReadOnly() { return g.readOnlyAfter >= 0 && g.written > g.readOnlyAfter; }

void Log(const std::string& line)
{
    if (g.log < 0) return;
    const std::string text = line + "\n";
    if (::write(g.log, text.data(), text.size()) < 0) std::perror("fault-fs: log");
}

int Result(int r) { return r < 0 ? -errno : r; }

// A call failed on request: logged, so that a test knows which faults fired.
int Failed(const std::string& call, const std::string& path, int error)
{
    Log("failed " + call + " " + path + " " + ErrorName(error));
    return -error;
}

// Waits until the file `gate` exists (none: not at all).
void HoldAt(const std::string& gate)
{
    if (!gate.empty())
        while (::access(gate.c_str(), F_OK) != 0) ::usleep(10000);
}

// The answer of a slow file system: late.
void Slow()
{
    if (g.delayMs > 0) ::usleep(static_cast<useconds_t>(g.delayMs) * 1000);
}

// What fsync and fsyncdir share: logged, held at the gate, failed on request.
int Sync(const char* what, const char* path, int fd, bool fail)
{
    Log(std::string(what) + " " + path);
    HoldAt(g.gate);
    if (fail) return Failed(what, path, EIO);
    return Result(::fsync(fd));
}

void* Init(fuse_conn_info* connection, fuse_config* config)
{
    // The kernel asks again each time: nothing it keeps hides a change of this file system.
    config->entry_timeout = 0;
    config->attr_timeout = 0;
    config->negative_timeout = 0;
    // flock requests come here only when they are to fail; otherwise the kernel keeps them.
    if (g.failLock != 0 && (connection->capable & FUSE_CAP_FLOCK_LOCKS))
        connection->want |= FUSE_CAP_FLOCK_LOCKS;
    else
        connection->want &= ~FUSE_CAP_FLOCK_LOCKS;
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi)
{
    Slow();
    if (fi) return Result(::fstat(static_cast<int>(fi->fh), st));
    return Result(::fstatat(g.root, Rel(path).c_str(), st, AT_SYMLINK_NOFOLLOW));
}

int ReadLink(const char* path, char* buffer, size_t size)
{
    const ssize_t n = ::readlinkat(g.root, Rel(path).c_str(), buffer, size - 1);
    if (n < 0) return -errno;
    buffer[n] = '\0';
    return 0;
}

int MkDir(const char* path, mode_t mode)
{
    if (ReadOnly()) return Failed("mkdir", path, EROFS);
    return Result(::mkdirat(g.root, Rel(path).c_str(), mode));
}

int Unlink(const char* path)
{
    if (ReadOnly()) return Failed("unlink", path, EROFS);
    return Result(::unlinkat(g.root, Rel(path).c_str(), 0));
}

int RmDir(const char* path)
{
    if (ReadOnly()) return Failed("rmdir", path, EROFS);
    return Result(::unlinkat(g.root, Rel(path).c_str(), AT_REMOVEDIR));
}

int SymLink(const char* target, const char* path)
{
    if (ReadOnly()) return Failed("symlink", path, EROFS);
    return Result(::symlinkat(target, g.root, Rel(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags)
{
    if (ReadOnly()) return Failed("rename", std::string(from) + " " + to, EROFS);
    const std::string name = std::strrchr(to, '/') + 1;
    if (!g.failRenameTo.empty() && name == g.failRenameTo) return Failed("rename", std::string(from) + " " + to, EIO);
    const int r = Result(::renameat2(g.root, Rel(from).c_str(), g.root, Rel(to).c_str(), flags));
    if (r == 0) Log(std::string("rename ") + from + " " + to);
    return r;
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("chmod", path, EROFS);
    if (fi) return Result(::fchmod(static_cast<int>(fi->fh), mode));
    return Result(::fchmodat(g.root, Rel(path).c_str(), mode, 0));
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("chown", path, EROFS);
    if (fi) return Result(::fchown(static_cast<int>(fi->fh), uid, gid));
    return Result(::fchownat(g.root, Rel(path).c_str(), uid, gid, AT_SYMLINK_NOFOLLOW));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("truncate", path, EROFS);
    if (fi) return Result(::ftruncate(static_cast<int>(fi->fh), size));
    const int fd = ::openat(g.root, Rel(path).c_str(), O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return -errno;
    const int r = Result(::ftruncate(fd, size));
    ::close(fd);
    return r;
}

int UTimens(const char* path, const struct timespec times[2], fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("utimens", path, EROFS);
    if (fi) return Result(::futimens(static_cast<int>(fi->fh), times));
    return Result(::utimensat(g.root, Rel(path).c_str(), times, AT_SYMLINK_NOFOLLOW));
}

int Create(const char* path, mode_t mode, fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("create", path, EROFS);
    if (g.refuseNewFiles) return Failed("create", path, EACCES);
    const int fd = ::openat(g.root, Rel(path).c_str(), fi->flags, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Open(const char* path, fuse_file_info* fi)
{
    if (ReadOnly() && ((fi->flags & O_ACCMODE) != O_RDONLY || (fi->flags & O_TRUNC))) return Failed("open", path, EROFS);
    const int fd = ::openat(g.root, Rel(path).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}

int Read(const char*, char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    return Result(static_cast<int>(::pread(static_cast<int>(fi->fh), buffer, size, offset)));
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi)
{
    if (ReadOnly()) return Failed("write", path, EROFS);
    if (g.failWriteAfter >= 0 && g.written > g.failWriteAfter) return Failed("write", path, EIO);
    if (g.fullAfter >= 0 && g.written > g.fullAfter) return Failed("write", path, ENOSPC);
    const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
    if (n < 0) return -errno;
    g.written += n;
    return static_cast<int>(n);
}

int StatFs(const char*, struct statvfs* st) { return Result(::fstatvfs(g.root, st)); }

int Flush(const char*, fuse_file_info*) { return 0; }

int Release(const char*, fuse_file_info* fi) { return Result(::close(static_cast<int>(fi->fh))); }

int FSync(const char* path, int, fuse_file_info* fi)
{
    return Sync("fsync", path, static_cast<int>(fi->fh), g.failFsync);
}

int OpenDir(const char* path, fuse_file_info* fi)
{
    Slow();
    if (!g.listGate.empty()) {
        Log(std::string("opendir ") + path);
        HoldAt(g.listGate);
    }
    const int fd = ::openat(g.root, Rel(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return -errno;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        const int e = errno;
        ::close(fd);
        return -e;
    }
    fi->fh = reinterpret_cast<std::uintptr_t>(dir);
    return 0;
}

int ReadDir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info* fi, fuse_readdir_flags)
{
    Slow();
    DIR* dir = reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh));
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        st.st_ino = entry->d_ino;
        st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
        if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    return 0;
}

int ReleaseDir(const char*, fuse_file_info* fi)
{
    return Result(::closedir(reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh))));
}

int FSyncDir(const char* path, int, fuse_file_info* fi)
{
    return Sync("fsyncdir", path, ::dirfd(reinterpret_cast<DIR*>(static_cast<std::uintptr_t>(fi->fh))),
                g.failFsync || g.failFsyncDir);
}

// Only with --fail-lock: a request for a lock fails, letting go passes through.
int Flock(const char* path, fuse_file_info* fi, int op)
{
    if ((op & (LOCK_SH | LOCK_EX)) == 0) return Result(::flock(static_cast<int>(fi->fh), op));
    return Failed("flock", path, g.failLock);
}

int Usage()
{
    std::fputs("usage: fault-fs BACKING MOUNTPOINT [--log FILE] [--fail-fsync] [--fail-fsyncdir]\n"
               "                [--fsync-gate FILE] [--read-only-after BYTES] [--fail-write-after BYTES]\n"
               "                [--full-after BYTES] [--fail-rename-to NAME] [--refuse-new-files]\n"
               "                [--fail-lock EIO|EACCES|ENOLCK|NUMBER] [--threads]\n"
               "                [--list-gate FILE] [--delay MILLISECONDS]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--fail-fsync") {
            g.failFsync = true;
        } else if (arg == "--fail-fsyncdir") {
            g.failFsyncDir = true;
        } else if (arg == "--log" && hasValue) {
            g.log = ::open(argv[++i], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (g.log < 0) return Usage();
        } else if ((arg == "--fsync-gate" || arg == "--list-gate") && hasValue) {
            // The file system's daemon leaves the folder it was started in.
            std::string& gate = arg == "--fsync-gate" ? g.gate : g.listGate;
            gate = argv[++i];
            if (gate[0] != '/') {
                char here[4096];
                if (!::getcwd(here, sizeof here)) return Usage();
                gate = std::string(here) + "/" + gate;
            }
        } else if (arg == "--delay" && hasValue) {
            g.delayMs = std::atoi(argv[++i]);
            if (g.delayMs <= 0) return Usage();
        } else if (arg == "--read-only-after" && hasValue) {
            g.readOnlyAfter = std::atoll(argv[++i]);
        } else if (arg == "--fail-write-after" && hasValue) {
            g.failWriteAfter = std::atoll(argv[++i]);
        } else if (arg == "--full-after" && hasValue) {
            g.fullAfter = std::atoll(argv[++i]);
        } else if (arg == "--fail-rename-to" && hasValue) {
            g.failRenameTo = argv[++i];
        } else if (arg == "--refuse-new-files") {
            g.refuseNewFiles = true;
        } else if (arg == "--fail-lock" && hasValue) {
            g.failLock = ParseError(argv[++i]);
            if (g.failLock == 0) return Usage();
        } else if (arg == "--threads") {
            g.threads = true;
        } else if (arg.rfind("--", 0) == 0) {
            return Usage();
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) return Usage();
    g.root = ::open(positional[0].c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (g.root < 0) {
        std::perror("fault-fs: the backing folder");
        return 1;
    }
    // Files are made with the mode the caller asked for, its umask already applied by the kernel.
    ::umask(0);

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readlink = ReadLink;
    ops.mkdir = MkDir;
    ops.unlink = Unlink;
    ops.rmdir = RmDir;
    ops.symlink = SymLink;
    ops.rename = Rename;
    ops.chmod = ChMod;
    ops.chown = ChOwn;
    ops.truncate = Truncate;
    ops.utimens = UTimens;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.statfs = StatFs;
    ops.flush = Flush;
    ops.release = Release;
    ops.fsync = FSync;
    ops.opendir = OpenDir;
    ops.readdir = ReadDir;
    ops.releasedir = ReleaseDir;
    ops.fsyncdir = FSyncDir;
    if (g.failLock != 0) ops.flock = Flock;

    std::vector<std::string> words = {argv[0], positional[1], "-f", "-o", "fsname=fault-fs,default_permissions"};
    if (!g.threads) words.push_back("-s");
    std::vector<char*> args;
    for (std::string& w : words) args.push_back(w.data());
    return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
