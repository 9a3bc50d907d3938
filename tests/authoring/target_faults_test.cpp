// Every job that writes onto the user's target - the data image with its cue sheet, the copy of
// the compilation, a converted picture over its output - on a target that fails in each way
// fault-fs can fail, each time over an earlier result of the same job. Whatever the target does,
// a job says it is done only once its files are on the device; it never leaves less than stood
// there before, nor a folder it made for nothing; it replaces nothing its user may not write; and
// it tells one failure, the true one. The drivers (disc-job, conv-run) run the jobs as the program
// does.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "authoring/disc_job.h"
#include "authoring/image_formats.h"
#include "authoring/output_claim.h"
#include "fault_fs_run.h"
#include "test_util.h"

namespace fs = std::filesystem;
using orvane::authoring::kOutputFolderLockName;
using orvane::authoring::kTextCannotCreateFile;
using orvane::authoring::kTextCannotWrite;
using orvane::authoring::kTextNotOnDevice;
using orvane::authoring::kTextReadOnlyTarget;
using orvane::test::Contents;
using orvane::test::FileText;
using orvane::test::Lines;
using orvane::test::Quote;
using orvane::test::Shell;

namespace {

using orvane::authoring::kTextMayNotReplace;
using orvane::authoring::kTextNoClaim;
using orvane::platform::kTextNoAccess;

// The window's box of sources the disc can't take, as the disc-job driver prints it.
constexpr int kTextLeftOut = 200;
// The conversion dialog's box that says the conversion is done.
constexpr int kTextConversionDone = 106;

constexpr uid_t kUser = 65534;   // whom the jobs run as where users matter
constexpr uid_t kOther = 65533;  // another user

void WriteFile(const fs::path& p, const std::string& data) { std::ofstream(p, std::ios::binary) << data; }

// A WAV file of `seconds` of noise, CD quality.
std::string Wave(unsigned seconds)
{
    const std::uint32_t data = seconds * 44100 * 4;
    std::string wav = "RIFF";
    const auto put = [&wav](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) wav += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(36 + data, 4);
    wav += "WAVEfmt ";
    put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
    wav += "data";
    put(data, 4);
    return wav + Contents(data, 31);
}

// Where a name stands: its bytes, or nothing.
std::optional<std::string> Bytes(const fs::path& p)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(p, ec))) return std::nullopt;
    return FileText(p);
}

// How a result found on the target reads in a failure message.
std::string Which(const std::optional<std::string>& found, const std::vector<std::pair<const char*, std::string>>& known)
{
    if (!found) return "nothing";
    for (const auto& [name, bytes] : known)
        if (*found == bytes) return name;
    return "something else (" + std::to_string(found->size()) + " bytes)";
}

// The program's own files left below `folder`: temporary files and folder claims.
std::vector<std::string> WorkFilesBelow(const fs::path& folder)
{
    std::vector<std::string> left;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Temporary files, what a result kept aside while it took its names, and claims.
        if (name.rfind(".orvane-", 0) == 0)
            left.push_back(it->path().string());
    }
    return left;
}

// Whether `image` is a whole data image of the folder `sources`: as long as `size`, the length of
// one made of it on a folder that does not fail (the volume's dates make each image's bytes its
// own), and its volume - the user bytes of its raw blocks after the silent lead and the
// preamble - read by osirrox holds the folder. `work` is an empty folder to work in.
bool WholeImageOf(const std::string& image, std::size_t size, const fs::path& sources, const fs::path& work)
{
    using namespace orvane::authoring;
    const std::size_t start = kLeadSectors * kRawSectorBytes + PreambleLength(0);
    if (image.size() != size || size < start) return false;
    std::string volume;
    for (std::size_t at = start; at + kRawBlockBytes <= image.size(); at += kRawBlockBytes)
        for (std::size_t k = 0; k < 16; ++k) volume.append(image, at + k * kRawSectorBytes, 2048);
    fs::create_directories(work);
    WriteFile(work / "volume.iso", volume);
    return Shell("osirrox -indev " + Quote(work / "volume.iso") + " -extract / " + Quote(work / "x") +
                 " >/dev/null 2>&1 && diff -r " + Quote(sources) + " " + Quote(work / "x" / sources.filename()) +
                 " >/dev/null")
               .status == 0;
}

// The folders below `folder` that hold nothing.
std::vector<std::string> EmptyFoldersBelow(const fs::path& folder)
{
    std::vector<std::string> empty;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->is_directory(ec) && !it->is_symlink(ec) && fs::is_empty(it->path(), ec))
            empty.push_back(it->path().string());
    return empty;
}

// The conversion driver's line for the box that says the output could not be created, naming it
// under the text `why`.
std::string NotPlacedBox(int why, const std::string& output)
{
    return "text " + std::to_string(orvane::authoring::kTextCannotCreateFile) + " " + std::to_string(why) + " " + output;
}

std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> found;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
                 [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    return found;
}

std::string Shown(const orvane::test::FaultFsRun& run)
{
    std::string text = "status " + std::to_string(run.status) + "\n--- output\n";
    for (const auto& line : run.out) text += line + "\n";
    text += "--- errors\n" + run.err + "--- fault-fs log\n";
    for (const auto& line : run.log) text += line + "\n";
    return text;
}

enum class Job { kImage,
                 kCopy,
                 kConversion };
const char* Name(Job job) { return job == Job::kImage ? "image" : job == Job::kCopy ? "copy"
                                                                                    : "conversion"; }

class TargetFaultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!tmp_.Valid())
            GTEST_SKIP() << tmp_.Why();
        dir_ = tmp_.Path();
        // The compilation, and the picture converted (not part of it).
        fs::create_directories(dir_ / "src" / "sub" / "deeper");
        for (const auto& [name, bytes] : Sources()) WriteFile(dir_ / "src" / name, bytes);
        // Its JPEG is larger than any one write a file system in user space takes (1 MiB), so that a
        // write failing part way fails inside it.
        WriteFile(dir_ / "picture.bmp", orvane::test::NoisePicture(2048, 1280));
    }

    // The compilation's files, by their paths in it.
    static std::map<std::string, std::string> Sources()
    {
        return {{"a.bin", Contents(300000, 1)},
                {"big.bin", Contents(1500000, 2)},  // the image, too, is more than one write
                {"sub/b.txt", "hello\n"},
                {"sub/deeper/c.dat", Contents(70001, 3)}};
    }
    std::string DiscJob() const { return Quote(orvane::test::BinDir() + "/disc-job"); }
    std::string ConvRun() const { return Quote(orvane::test::BinDir() + "/conv-run"); }
    std::string Command(Job job, const std::string& target) const
    {
        switch (job) {
        case Job::kImage: return DiscJob() + " image --compat 0 " + target + " " + Quote(dir_ / "src");
        case Job::kCopy: return DiscJob() + " copy " + target + " " + Quote(dir_ / "src");
        case Job::kConversion: return ConvRun() + " picture " + Quote(dir_ / "picture.bmp") + " " + target + "/out.jpg";
        }
        return {};
    }

    // Open to the user some jobs run as.
    orvane::test::OpenTempDir tmp_{"target-faults", kUser};
    fs::path dir_;
};

}  // namespace

TEST_F(TargetFaultsTest, EveryJobKeepsItsWordWhateverItsTargetDoes)
{
    REQUIRE_FAULT_FS();
    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");

    // The new results, made once on a folder that does not fail: what a job that got through
    // leaves (a conversion and the cue sheet come out the same each time; an image is judged by
    // its length and what its volume holds).
    const fs::path reference = dir_ / "reference";
    fs::create_directories(reference);
    for (Job job : {Job::kImage, Job::kConversion})
        ASSERT_EQ(Shell(Command(job, Quote(reference)) + " >/dev/null 2>&1").status, 0) << Name(job);
    const std::size_t imageSize = fs::file_size(reference / "KOL9_DATA.bin");
    ASSERT_TRUE(WholeImageOf(FileText(reference / "KOL9_DATA.bin"), imageSize, dir_ / "src", dir_ / "judged"));
    const std::string newCue = FileText(reference / "KOL9_DATA.cue");
    const std::string newPicture = FileText(reference / "out.jpg");
    ASSERT_GT(newPicture.size(), (1u << 20) + 4096);

    // What stood on the target before, every job's: each job must leave the others' as they were,
    // and its own whole or replaced whole. The earlier cue sheet differs from the new one, so a
    // new image beside it (or the reverse) shows.
    const std::string earlierImage = Contents(5000, 11);
    const std::string earlierCue = newCue + "REM an earlier image\n";
    const std::string earlierCopy = Contents(1000, 12);
    const std::string earlierPicture = Contents(3000, 13);
    const std::string kept = "the user's own\n";

    // Where the destination lies: on the failing file system itself, or on an ordinary folder
    // with the failing file system mounted below it where the copy's folder lands, or at a folder
    // of the copy (its files then lie both above and below the mount).
    enum class Where { kOnIt,
                       kBelow,
                       kAcross };
    constexpr int kSkip = -1;
    struct Fault {
        const char* name;
        std::string options;  // fault-fs's; "@" is the job's result's name
        Where where;
        int image, copy, conversion;  // the one box each job ends on: 0 when it succeeds
        bool readOnly = false;        // what the job made may stay, as it can't be removed
        // For a failure of the files themselves, what the box says under the heading, naming them:
        // the image job's first file, the copy's sources (each in the box of what it left out).
        int why = 0;
    };
    const std::vector<Fault> faults = {
        {"a target that works", "", Where::kOnIt, 0, 0, 0},
        {"its flushes failing", "--fail-fsync", Where::kOnIt, kTextNotOnDevice, kTextNotOnDevice, kTextNotOnDevice},
        {"its folders' flushes failing", "--fail-fsyncdir", Where::kOnIt, kTextNotOnDevice, kTextNotOnDevice,
         kTextNotOnDevice},
        {"a rename onto the result's name failing", "--fail-rename-to @", Where::kOnIt, kTextNotOnDevice,
         kTextNotOnDevice, kTextNotOnDevice},
        {"a rename onto the cue sheet's name failing", "--fail-rename-to KOL9_DATA.cue", Where::kOnIt,
         kTextNotOnDevice, kSkip, kSkip},
        {"its writes failing part way", "--fail-write-after 4096", Where::kOnIt, kTextNotOnDevice, kTextNotOnDevice,
         kTextNotOnDevice},
        {"turning read-only part way", "--read-only-after 4096", Where::kOnIt, kTextReadOnlyTarget,
         kTextReadOnlyTarget, kTextReadOnlyTarget, true},
        {"filling up part way", "--full-after 4096", Where::kOnIt, kTextCannotWrite, kTextCannotWrite, kTextCannotWrite},
        {"a folder that refuses a new file (EACCES)", "--refuse-new-files", Where::kOnIt, kTextCannotCreateFile,
         kTextLeftOut, kTextNoAccess, false, kTextNoAccess},
        {"a file system below it whose flushes fail", "--fail-fsync", Where::kBelow, 0, kTextNotOnDevice, 0},
        {"a file system below it that works", "", Where::kBelow, 0, 0, 0},
        {"a file system at a folder of the copy whose flushes fail", "--fail-fsync", Where::kAcross, 0,
         kTextNotOnDevice, 0},
        {"a file system at a folder of the copy that works", "", Where::kAcross, 0, 0, 0},
        {"its locks failing with EIO", "--fail-lock EIO", Where::kOnIt, kTextNoClaim, kTextNoClaim, 0},
        {"its locks refused (EACCES)", "--fail-lock EACCES", Where::kOnIt, kTextNoClaim, kTextNoClaim, 0},
        {"no locks on it (ENOLCK)", "--fail-lock ENOLCK", Where::kOnIt, 0, 0, 0},
    };

    const fs::path dev = dir_ / "dev";
    for (const Fault& fault : faults) {
        for (Job job : {Job::kImage, Job::kCopy, Job::kConversion}) {
            const int box = job == Job::kImage ? fault.image : job == Job::kCopy ? fault.copy
                                                                                 : fault.conversion;
            if (box == kSkip) continue;
            SCOPED_TRACE(std::string(Name(job)) + ", " + fault.name);
            orvane::test::RemoveTree(dev);
            for (const char* folder : {"back", "mnt", "dest/src/sub"}) fs::create_directories(dev / folder);
            const bool onIt = fault.where == Where::kOnIt;
            const bool across = fault.where == Where::kAcross;
            // Where the destination's files and the copy's are kept: a copied file below the
            // mount in the folder the file system passes through.
            const fs::path destination = onIt ? dev / "back" : dev / "dest";
            const fs::path copied = onIt ? dev / "back" / "src" : across ? dev / "dest" / "src"
                                                                         : dev / "back";
            const auto copiedAt = [&](const std::string& name) {
                return across && name.rfind("sub/", 0) == 0 ? dev / "back" / name.substr(4) : copied / name;
            };
            const auto onFaultFs = [&](const std::string& name) {
                return onIt ? "/src/" + name : across ? "/" + name.substr(4)
                                                      : "/" + name;
            };
            fs::create_directories(copied);
            const std::map<fs::path, std::string> earlier = {
                {destination / "KOL9_DATA.bin", earlierImage},
                {destination / "KOL9_DATA.cue", earlierCue},
                {destination / "out.jpg", earlierPicture},
                {destination / "keep.txt", kept},
                {copied / "a.bin", earlierCopy},
            };
            for (const auto& [path, bytes] : earlier) WriteFile(path, bytes);

            std::string options = fault.options;
            if (const auto at = options.find('@'); at != std::string::npos)
                options.replace(at, 1, job == Job::kImage ? "KOL9_DATA.bin" : job == Job::kCopy ? "a.bin"
                                                                                                : "out.jpg");
            const orvane::test::FaultFsRun run = orvane::test::RunCommandOnFaultFs(
                dev, onIt ? "mnt" : across ? "dest/src/sub"
                                           : "dest/src",
                options, Command(job, onIt ? "mnt" : "dest"));
            if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
            const std::string shown = Shown(run);

            // Done only on the device: success only when no fault fired on the way, and then each
            // file on the failing file system flushed before it took its name, its folder after.
            const std::vector<std::string> fired = [&] {
                std::vector<std::string> all = Starting(run.log, "failed "), device;
                std::copy_if(all.begin(), all.end(), std::back_inserter(device),
                             [](const std::string& line) { return line.rfind("failed flock ", 0) != 0; });
                return device;
            }();
            EXPECT_EQ(run.status == 0, box == 0) << shown;
            if (run.status == 0) {
                EXPECT_TRUE(fired.empty()) << "a success though a fault fired\n"
                                           << shown;
                std::vector<std::string> onTheFileSystem;
                if (job == Job::kImage && onIt) onTheFileSystem = {"/KOL9_DATA.bin", "/KOL9_DATA.cue"};
                if (job == Job::kConversion && onIt) onTheFileSystem = {"/out.jpg"};
                if (job == Job::kCopy)
                    for (const auto& [name, bytes] : Sources())
                        if (!across || name.rfind("sub/", 0) == 0) onTheFileSystem.push_back(onFaultFs(name));
                for (const std::string& file : onTheFileSystem) orvane::test::ExpectFlushedBeforeNamed(run.log, file);
            }

            // Never less than before: the earlier result whole, or the job's whole new one; the
            // other jobs' results and the user's file untouched.
            std::vector<fs::path> own;
            if (job == Job::kImage) {
                own = {destination / "KOL9_DATA.bin", destination / "KOL9_DATA.cue"};
                const auto image = Bytes(own[0]), cue = Bytes(own[1]);
                orvane::test::RemoveTree(dir_ / "judged");
                const bool whole = image && image != earlierImage && WholeImageOf(*image, imageSize, dir_ / "src", dir_ / "judged");
                const bool before = image == earlierImage && cue == earlierCue;
                const bool made = whole && cue == newCue;
                EXPECT_TRUE(run.status == 0 ? made : before || made)
                    << "the image is "
                    << (whole ? std::string("a whole new one") : Which(image, {{"the earlier one", earlierImage}}))
                    << ", the cue sheet " << Which(cue, {{"the earlier one", earlierCue}, {"the new one", newCue}});
            } else if (job == Job::kCopy) {
                for (const auto& [name, bytes] : Sources()) {
                    SCOPED_TRACE(name);
                    own.push_back(copiedAt(name));
                    const auto found = Bytes(copiedAt(name));
                    const std::optional<std::string> before =
                        name == "a.bin" ? std::optional<std::string>(earlierCopy) : std::nullopt;
                    EXPECT_TRUE(found == bytes || (run.status != 0 && found == before))
                        << "it holds " << Which(found, {{"the earlier copy", earlierCopy}, {"the new copy", bytes}});
                }
            } else {
                own = {destination / "out.jpg"};
                const auto picture = Bytes(own[0]);
                EXPECT_TRUE(picture == newPicture || (run.status != 0 && picture == earlierPicture))
                    << "the output is "
                    << Which(picture, {{"the earlier one", earlierPicture}, {"the new one", newPicture}});
            }
            for (const auto& [path, bytes] : earlier)
                if (std::find(own.begin(), own.end(), path) == own.end()) {
                    EXPECT_TRUE(Bytes(path) == bytes) << path << " holds " << Which(Bytes(path), {{"what it held", bytes}});
                }
            // Nothing of the program's own is left, but where the target turned read-only: no
            // temporary file, and no folder a failed copy made that holds nothing.
            for (const fs::path& folder : {dev / "back", dev / "dest"})
                for (const std::string& left : WorkFilesBelow(folder))
                    EXPECT_TRUE(fault.readOnly && folder == dev / "back") << left << " was left\n"
                                                                          << shown;
            // The folder a file system is mounted at stood before the copy: it stays.
            if (job == Job::kCopy && run.status != 0 && !fault.readOnly) {
                EXPECT_EQ(EmptyFoldersBelow(copied),
                          across ? std::vector<std::string>{(copied / "sub").string()} : std::vector<std::string>{})
                    << shown;
            }

            // One box, the true one; a device failing is never told as sources the disc can't take.
            // A conversion says it could not create the file, and why under it, naming it; or
            // that it is done.
            if (job == Job::kConversion) {
                const std::vector<std::string> texts = Starting(Lines(run.err), "text ");
                EXPECT_EQ(texts, std::vector<std::string>{box ? NotPlacedBox(box, (onIt ? "mnt" : "dest") + std::string("/out.jpg"))
                                                              : "text " + std::to_string(kTextConversionDone)})
                    << shown;
                continue;
            }
            // Sources are left out only for a failure of their files, each named under why.
            std::vector<std::string> leftOut = Starting(run.out, "box " + std::to_string(kTextLeftOut) + " "), named;
            if (box == kTextLeftOut)
                for (const auto& [name, bytes] : Sources())
                    named.push_back("box " + std::to_string(kTextLeftOut) + " " + std::to_string(fault.why) + " " +
                                    (dir_ / "src" / name).string());
            std::sort(leftOut.begin(), leftOut.end());
            EXPECT_EQ(leftOut, named) << shown;
            std::vector<std::string> boxes = Starting(run.out, "box ");
            boxes.erase(std::remove_if(boxes.begin(), boxes.end(),
                                       [](const std::string& line) {
                                           return line.rfind("box " + std::to_string(kTextLeftOut) + " ", 0) == 0;
                                       }),
                        boxes.end());
            if (box == 0) {
                EXPECT_EQ(boxes, std::vector<std::string>{}) << shown;
            } else if (box == kTextNoClaim) {
                // The box names the lock file, under why: the file system refused this user, or
                // failed.
                const int why = fault.options.find("EACCES") != std::string::npos
                                    ? orvane::authoring::kTextNoClaimAccess
                                    : orvane::authoring::kTextNoClaimDevice;
                EXPECT_EQ(boxes, std::vector<std::string>{"box " + std::to_string(box) + " " + std::to_string(why) +
                                                          " " + (fs::path("mnt") / kOutputFolderLockName).string()})
                    << shown;
            } else {
                std::vector<std::string> told;
                if (box == kTextCannotCreateFile && fault.why)
                    told = {"box " + std::to_string(box) + " " + std::to_string(fault.why) + " mnt/KOL9_DATA.cue"};
                else if (box != kTextLeftOut)
                    told = {"box " + std::to_string(box)};
                EXPECT_EQ(boxes, told) << shown;
                // The job ends on the same text; a copy that left sources out, on why.
                const int last = box == kTextLeftOut ? fault.why : box;
                const std::vector<std::string> statuses = Starting(run.out, "WM_SET_STATUS_TEXT ");
                EXPECT_TRUE(!statuses.empty() && statuses.back() == "WM_SET_STATUS_TEXT 0 0 text=" + std::to_string(last))
                    << "the last status is not text " << last << "\n"
                    << shown;
            }
        }
    }
}

TEST_F(TargetFaultsTest, ACopyReplacesNothingItsUserMayNotWrite)
{
    // A user's copy into a folder every user may write, where files this user may not write stand
    // at names of the copy: root's read-only file and the user's own read-only one (which a
    // rename in that folder could replace), and in a sticky folder another user's file. Each stays
    // as it was and is named, the rest of the compilation is copied, and the job does not say it
    // is done.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    fs::permissions(dir_, fs::perms(0755));
    const fs::path tree = dir_ / "c" / "tree";
    fs::create_directories(tree / "deeper");
    const std::map<std::string, std::string> sources = {
        {"x.dat", Contents(2000, 21)},
        {"y.dat", Contents(2000, 22)},
        {"z.dat", Contents(2000, 23)},
        {"deeper/w.dat", Contents(2000, 24)},
    };
    for (const auto& [name, bytes] : sources) {
        WriteFile(tree / name, bytes);
        fs::permissions(tree / name, fs::perms(0644));
    }
    for (const fs::path& folder : {dir_ / "c", tree, tree / "deeper"}) fs::permissions(folder, fs::perms(0755));

    struct Standing {
        const char* name;
        uid_t owner;
        mode_t mode;
    };
    struct Case {
        const char* name;
        mode_t folderMode;
        std::vector<Standing> standing;
    };
    const std::vector<Case> cases = {
        {"a folder every user may write", 0777, {{"x.dat", 0, 0444}, {"y.dat", kUser, 0444}}},
        {"a sticky folder every user may write", 01777, {{"x.dat", kOther, 0644}}},
    };
    const fs::path out = dir_ / "out";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        orvane::test::RemoveTree(out);
        fs::create_directories(out / "tree");
        for (const fs::path& folder : {out, out / "tree"}) ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        std::map<std::string, struct stat> before;
        for (const Standing& s : c.standing) {
            const fs::path path = out / "tree" / s.name;
            WriteFile(path, std::string("stood here: ") + s.name + "\n");
            ASSERT_EQ(::chown(path.c_str(), s.owner, s.owner), 0);
            ASSERT_EQ(::chmod(path.c_str(), s.mode), 0);
            ASSERT_EQ(::stat(path.c_str(), &before[s.name]), 0);
        }
        const orvane::test::ShellRun run =
            Shell("setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
                  " --clear-groups env HOME=/nonexistent LC_ALL=C.UTF-8 " + Quote(tmp_.Program("disc-job")) + " copy " +
                  Quote(out) + " " + Quote(tree) + " 2>&1");
        const std::vector<std::string> lines = Lines(run.out);
        EXPECT_NE(run.status, 0) << run.out;

        std::vector<std::string> named;
        for (const Standing& s : c.standing) {
            SCOPED_TRACE(s.name);
            const fs::path path = out / "tree" / s.name;
            struct stat now {};
            ASSERT_EQ(::stat(path.c_str(), &now), 0);
            EXPECT_TRUE(Bytes(path) == std::string("stood here: ") + s.name + "\n")
                << "it holds " << Which(Bytes(path), {{"the copy", sources.at(s.name)}});
            EXPECT_EQ(now.st_uid, before[s.name].st_uid);
            EXPECT_EQ(now.st_gid, before[s.name].st_gid);
            EXPECT_EQ(now.st_mode, before[s.name].st_mode);
            EXPECT_EQ(now.st_ino, before[s.name].st_ino);
            // Named by the source or by the file that stays.
            const std::string start = "box " + std::to_string(kTextLeftOut) + " " + std::to_string(kTextMayNotReplace) + " ";
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
                return l == start + (tree / s.name).string() || l == start + path.string();
            });
            EXPECT_TRUE(line != lines.end()) << "no \"" << start << "\" naming " << s.name << "\n"
                                             << run.out;
            if (line != lines.end()) named.push_back(*line);
        }
        for (const auto& source : sources) {
            const std::string& name = source.first;
            const std::string& bytes = source.second;
            if (std::none_of(c.standing.begin(), c.standing.end(), [&](const Standing& s) { return name == s.name; })) {
                EXPECT_TRUE(Bytes(out / "tree" / name) == bytes)
                    << name << " holds " << Which(Bytes(out / "tree" / name), {{"the copy", bytes}});
            }
        }
        // The box of what was left out names these and nothing else, and no other box comes.
        std::vector<std::string> boxes = Starting(lines, "box ");
        std::sort(boxes.begin(), boxes.end());
        std::sort(named.begin(), named.end());
        EXPECT_EQ(boxes, named) << run.out;
        EXPECT_EQ(WorkFilesBelow(out), std::vector<std::string>{});
    }
}

TEST_F(TargetFaultsTest, AFolderThisUserMayNotWriteIsToldAsSuchByEveryJob)
{
    // An ordinary user's jobs into a folder of root's and into a read-only folder of the user's
    // own, where nothing stands at the jobs' names: each says that access is not allowed, naming
    // what it could not make there, and leaves the folder as it was. The copy names its sources:
    // the folder it could not make under why, and what that folder holds as sources whose folder
    // is not there.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    fs::permissions(dir_, fs::perms(0755));
    const fs::path tree = dir_ / "c" / "tree";
    fs::create_directories(tree / "deeper");
    WriteFile(tree / "x.dat", Contents(2000, 51));
    WriteFile(tree / "deeper" / "w.dat", Contents(2000, 52));
    WriteFile(dir_ / "song.wav", Wave(1));
    for (const fs::path& file : {tree / "x.dat", tree / "deeper" / "w.dat", dir_ / "song.wav"})
        fs::permissions(file, fs::perms(0644));
    for (const fs::path& folder : {dir_ / "c", tree, tree / "deeper"}) fs::permissions(folder, fs::perms(0755));
    fs::create_directories(dir_ / "cache");
    ASSERT_EQ(::chmod((dir_ / "cache").c_str(), 0777), 0);

    const std::string noAccess = std::to_string(kTextNoAccess);
    const std::string leftOut = "box " + std::to_string(kTextLeftOut) + " ";
    const std::string folderMissing = std::to_string(orvane::authoring::kTextSkipFolderMissing);
    const fs::path out = dir_ / "out";
    const struct {
        const char* job;
        std::string arguments;
        const char* lines;  // the lines of the boxes it shows ("box ") or of its texts ("text ")
        std::vector<std::string> told;
    } jobs[] = {
        {"disc-job", "copy " + Quote(out) + " " + Quote(tree), "box ", {leftOut + folderMissing + " " + (tree / "deeper").string(), leftOut + folderMissing + " " + (tree / "deeper" / "w.dat").string(), leftOut + folderMissing + " " + (tree / "x.dat").string(), leftOut + noAccess + " " + tree.string()}},
        {"disc-job", "image --compat 0 " + Quote(out) + " " + Quote(tree), "box ", {"box " + std::to_string(kTextCannotCreateFile) + " " + noAccess + " " + (out / "KOL9_DATA.cue").string()}},
        {"conv-run", "audio song.wav out/song.mp3", "text ", {NotPlacedBox(kTextNoAccess, "out/song.mp3")}},
    };
    const struct {
        const char* name;
        uid_t owner;
        mode_t mode;
    } folders[] = {
        {"a folder of root's", 0, 0755},
        {"a read-only folder of the user's own", kUser, 0555},
    };
    for (const auto& folder : folders) {
        for (const auto& job : jobs) {
            SCOPED_TRACE(std::string(folder.name) + ", " + job.job + " " + job.arguments);
            orvane::test::RemoveTree(out);
            fs::create_directories(out);
            ASSERT_EQ(::chown(out.c_str(), folder.owner, folder.owner), 0);
            ASSERT_EQ(::chmod(out.c_str(), folder.mode), 0);
            const orvane::test::ShellRun run =
                Shell("cd " + Quote(dir_) + " && setpriv --reuid=" + std::to_string(kUser) + " --regid=" +
                      std::to_string(kUser) + " --clear-groups env HOME=/nonexistent XDG_CACHE_HOME=" +
                      Quote(dir_ / "cache") + " LC_ALL=C.UTF-8 " + Quote(tmp_.Program(job.job)) + " " + job.arguments +
                      " 2>&1");
            EXPECT_NE(run.status, 0) << run.out;
            std::vector<std::string> told = Starting(Lines(run.out), job.lines);
            std::sort(told.begin(), told.end());
            EXPECT_EQ(told, job.told) << run.out;
            EXPECT_EQ(orvane::test::FilesBelow(out), std::vector<std::string>{}) << run.out;
        }
    }
}

TEST_F(TargetFaultsTest, AJobLeavesAFileAnotherUserPutAtItsNameWhileItWrote)
{
    // A user's job into a sticky folder every user may write. Nothing stands at its names when it
    // begins its files; once they are written, before they take their names, another user puts a
    // file at one of them (the job is stopped there meanwhile). That file stays as it is, and the
    // job names it: a copy in the box of what it left out, copying the rest; an image job as a
    // file it could not create, because this user may not replace it, with nothing of its pair
    // left.
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    fs::permissions(dir_, fs::perms(0755));
    const fs::path tree = dir_ / "c" / "tree";
    fs::create_directories(tree);
    const std::map<std::string, std::string> sources = {
        {"x.dat", Contents(2000, 31)}, {"y.dat", Contents(2000, 32)}, {"z.dat", Contents(2000, 33)}};
    for (const auto& [name, bytes] : sources) WriteFile(tree / name, bytes);
    for (const fs::path& p : {dir_ / "c", tree}) fs::permissions(p, fs::perms(0755));
    for (const auto& [name, bytes] : sources) fs::permissions(tree / name, fs::perms(0644));
    const fs::path out = dir_ / "out";
    const struct {
        const char* job;
        fs::path theirs;
        const char* stopBefore;  // the name whose rename the job is stopped before
    } cases[] = {
        {"copy", out / "tree" / "y.dat", "y.dat"},
        {"image --compat 0", out / "KOL9_DATA.bin", "KOL9_DATA.cue"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.job);
        orvane::test::RemoveTree(out);
        fs::create_directories(out / "tree");
        for (const fs::path& folder : {out, out / "tree"}) ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
        const std::string script =
            "setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
            " --clear-groups env HOME=/nonexistent LC_ALL=C.UTF-8 ORVANE_TEST_AT_RENAME='stop before " + c.stopBefore +
            "' " + Quote(tmp_.Program("disc-job")) + " " + c.job + " " + Quote(out) + " " + Quote(tree) + " >" +
            Quote(dir_ / "log") + " 2>&1 &\n"
                                  "job=$!\n"
                                  "until grep -q '^State:[[:space:]]*T' /proc/$job/status 2>/dev/null; do\n"
                                  "  kill -0 $job 2>/dev/null || break\n"
                                  "  sleep 0.01\n"
                                  "done\n"
                                  "printf 'theirs\\n' >" +
            Quote(c.theirs) + " && chown " + std::to_string(kOther) + ":" + std::to_string(kOther) + " " +
            Quote(c.theirs) + " && chmod 0644 " + Quote(c.theirs) + "\n" + "kill -CONT $job; wait $job; echo $? >" +
            Quote(dir_ / "status");
        ASSERT_EQ(Shell("sh -c " + Quote(script)).status, 0);
        const std::string log = FileText(dir_ / "log");
        EXPECT_NE(FileText(dir_ / "status"), "0\n") << log;
        struct stat st {};
        ASSERT_EQ(::stat(c.theirs.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_TRUE(Bytes(c.theirs) == std::string("theirs\n")) << "it holds " << Which(Bytes(c.theirs), {});
        const std::vector<std::string> boxes = Starting(Lines(log), "box ");
        if (c.job == std::string("copy")) {
            for (const char* name : {"x.dat", "z.dat"})
                EXPECT_TRUE(Bytes(out / "tree" / name) == sources.at(name)) << name << "\n"
                                                                            << log;
            // Named in the box of what was left out, the only box.
            const std::string start =
                "box " + std::to_string(kTextLeftOut) + " " + std::to_string(kTextMayNotReplace) + " ";
            EXPECT_TRUE(boxes == std::vector<std::string>{start + (tree / "y.dat").string()} ||
                        boxes == std::vector<std::string>{start + c.theirs.string()})
                << log;
            // The bar never showed full (the job's bar shows 99 at most while it runs).
            for (const std::string& line : Starting(Lines(log), "WM_UPDATE_PROGRESS ")) {
                EXPECT_LT(std::stoi(line.substr(19)), 99) << log;
            }
        } else {
            EXPECT_FALSE(fs::exists(out / "KOL9_DATA.cue")) << log;
            EXPECT_EQ(boxes, std::vector<std::string>{"box " + std::to_string(kTextCannotCreateFile) + " " +
                                                      std::to_string(kTextMayNotReplace) + " " + c.theirs.string()})
                << log;
        }
        EXPECT_EQ(WorkFilesBelow(out), std::vector<std::string>{});
    }
}

TEST_F(TargetFaultsTest, AWriteBackFailureBeforeTheFlushIsStillTold)
{
    // The copy's target is a file system on a loop device whose backing file lies on a tmpfs too
    // small for it: the device fails the data as it is written back. That happens before the
    // copy's own flush (the copy is stopped once it wrote its first file), by another process's
    // flush, which sees the failure first; then the tmpfs gets room, so nothing fails any more.
    // The copy's flush must still see the failure, and the copy tell it.
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    ORVANE_REQUIRE_TOOL("mkfs.ext2", "e2fsprogs");
    const fs::path dev = dir_ / "dev";
    for (const char* folder : {"back", "mnt", "big"}) fs::create_directories(dev / folder);
    WriteFile(dev / "big" / "first.bin", Contents(3 << 20, 41));  // more than the small tmpfs holds
    WriteFile(dev / "big" / "second.bin", Contents(100000, 42));
    const std::string script =
        "cd " + Quote(dev) + " || exit 99\n" +
        "mount -t tmpfs -o size=1m tmpfs back && truncate -s 32m back/disk && mkfs.ext2 -q -F back/disk && "
        "mount -o loop back/disk mnt || exit 99\n"
        "ORVANE_TEST_STOP_AT_FUTIMENS=1 " +
        DiscJob() + " copy mnt big >out 2>err &\n"
                    "job=$!\n"
                    "until grep -q '^State:[[:space:]]*T' /proc/$job/status 2>/dev/null; do\n"
                    "  kill -0 $job 2>/dev/null || break\n"
                    "  sleep 0.01\n"
                    "done\n"
                    "sync -f mnt 2>/dev/null; echo $? >synced; mount -o remount,size=64m back\n"
                    "kill -CONT $job; wait $job; echo $? >status\n"
                    "find mnt -type f >standing\n"
                    "umount mnt\n";
    const orvane::test::ShellRun setUp = Shell("unshare -m sh -c " + Quote(script) + " 2>&1");
    if (setUp.status == 99) GTEST_SKIP() << "no file system on a loop device can be made here: " << setUp.out;
    const std::string out = FileText(dev / "out");
    // The other flush met the failure: it happened before the copy's.
    ASSERT_NE(FileText(dev / "synced"), "0\n") << "the device did not fail\n"
                                               << out;
    EXPECT_EQ(FileText(dev / "status"), "1\n") << out;
    EXPECT_EQ(Starting(Lines(out), "box "), std::vector<std::string>{"box " + std::to_string(kTextNotOnDevice)}) << out;
    // Told at the flush of the files, before any took its name: none of the copy stands, neither
    // whole nor as a temporary file.
    EXPECT_EQ(FileText(dev / "standing"), "") << out;
}

TEST_F(TargetFaultsTest, ACopyOntoALocalDiskIsPutThereByFlushesOfTheWholeDisk)
{
    // On a local disk one flush of the whole file system puts every file there: a flush of each
    // file besides would only flush the device's cache again for each, and make a copy of many
    // small files many times slower. strace, run around the driver, sees every flush it asks for.
    if (::geteuid() != 0) GTEST_SKIP() << "loop devices need root";
    if (!fs::exists("/dev/loop-control")) GTEST_SKIP() << "no loop devices here";
    ORVANE_REQUIRE_TOOL("unshare", "util-linux");
    ORVANE_REQUIRE_TOOL("mkfs.ext2", "e2fsprogs");
    ORVANE_REQUIRE_TOOL("strace", "strace");
    const fs::path many = dir_ / "many";
    fs::create_directories(many / "inner");
    for (int i = 0; i < 20; ++i) WriteFile(many / (i % 2 ? "inner" : ".") / ("f" + std::to_string(i)), Contents(5000, i));
    const fs::path dev = dir_ / "dev";
    fs::create_directories(dev / "mnt");
    const std::string script = "cd " + Quote(dev) + " || exit 99\n" +
                               "truncate -s 32m disk && mkfs.ext2 -q -F disk && mount -o loop disk mnt || exit 99\n" +
                               // LeakSanitizer can't look at a process that is traced: in a
                               // sanitizer build it would fail the driver at its exit.
                               "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" "
                               "strace -f -qq -y -e trace=fsync,fdatasync,syncfs,sync -o trace " +
                               DiscJob() +
                               " copy mnt " + Quote(many) + " >out 2>err; echo $? >status\n" + "umount mnt\n";
    const orvane::test::ShellRun setUp = Shell("unshare -m sh -c " + Quote(script) + " 2>&1");
    if (setUp.status == 99) GTEST_SKIP() << "no file system on a loop device can be made here: " << setUp.out;
    const std::string trace = FileText(dev / "trace");
    ASSERT_EQ(FileText(dev / "status"), "0\n") << FileText(dev / "out") << FileText(dev / "err") << trace;
    int wholeFlushes = 0;
    for (const std::string& line : Lines(trace)) {
        if (line.find("syncfs(") != std::string::npos) ++wholeFlushes;
        // No file or folder of the copy is flushed on its own.
        if (line.find("fsync(") != std::string::npos || line.find("fdatasync(") != std::string::npos) {
            EXPECT_EQ(line.find("/mnt/many"), std::string::npos) << line;
        }
    }
    // Once for the files, once for their names.
    EXPECT_GE(wholeFlushes, 1) << trace;
    EXPECT_LE(wholeFlushes, 2) << trace;
}

TEST_F(TargetFaultsTest, ACopyOfManyFilesIsFlushedWholeWhereTheFileSystemAnswersCallsAtOnce)
{
    // The files of a file system that is asked for each of them are flushed several at once, a
    // batch at a time: every one of them, each before it takes its name, also across batches; and
    // a failing flush among them still leaves nothing under a name of the copy.
    REQUIRE_FAULT_FS();
    const fs::path many = dir_ / "many";
    std::map<std::string, std::string> files;
    for (int i = 0; i < 100; ++i) files[(i % 3 ? "inner/" : "") + ("f" + std::to_string(i))] = Contents(3000 + i, i);
    for (const auto& [name, bytes] : files) {
        fs::create_directories((many / name).parent_path());
        WriteFile(many / name, bytes);
    }
    const fs::path dev = dir_ / "dev";
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "its flushes failing" : "a target that works");
        orvane::test::RemoveTree(dev);
        for (const char* folder : {"back", "mnt"}) fs::create_directories(dev / folder);
        const orvane::test::FaultFsRun run =
            orvane::test::RunOnFaultFs(dev, failing ? "--threads --fail-fsync" : "--threads", "copy", many);
        if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
        const std::string shown = Shown(run);
        if (failing) {
            EXPECT_NE(run.status, 0) << shown;
            EXPECT_EQ(Starting(run.out, "box "), std::vector<std::string>{"box " + std::to_string(kTextNotOnDevice)})
                << shown;
            EXPECT_EQ(orvane::test::FilesBelow(dev / "back"), std::vector<std::string>{}) << shown;
            continue;
        }
        ASSERT_EQ(run.status, 0) << shown;
        for (const auto& [name, bytes] : files) {
            EXPECT_TRUE(Bytes(dev / "back" / "many" / name) == bytes) << name;
            orvane::test::ExpectFlushedBeforeNamed(run.log, "/many/" + name);
        }
        EXPECT_EQ(Starting(run.log, "fsync /").size(), files.size()) << "each file flushed once\n"
                                                                     << shown;
    }
}

TEST_F(TargetFaultsTest, AConversionThatCannotPutItsOutputSaysWhy)
{
    // A sound and a picture converted, as the conversion dialog's worker does it, onto a target
    // that can't take the result: the box says the file could not be created and, under it naming
    // the output, why, in the words the jobs use; the earlier output stays as it was.
    REQUIRE_FAULT_FS();
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    ORVANE_REQUIRE_TOOL("setpriv", "util-linux");
    // Long enough that its MP3 (1.2 MiB) is larger than any one write a file system in user space
    // takes, as the picture is.
    WriteFile(dir_ / "song.wav", Wave(160));
    const std::string earlier = "the earlier output\n";
    struct Case {
        const char* name;
        std::string faults;  // fault-fs's; empty for an ordinary folder the job runs in as another user
        int why;
    };
    const std::vector<Case> cases = {
        {"a target that turns read-only", "--read-only-after 0", kTextReadOnlyTarget},
        {"a target that fills up", "--full-after 0", kTextCannotWrite},
        {"a device that fails", "--fail-write-after 0", kTextNotOnDevice},
        {"another user's file at the output", "", kTextMayNotReplace},
    };
    const fs::path dev = dir_ / "dev";
    for (const Case& c : cases) {
        for (const char* kind : {"audio", "picture"}) {
            SCOPED_TRACE(std::string(kind) + ", " + c.name);
            orvane::test::RemoveTree(dev);
            for (const char* folder : {"back", "mnt", "cache"}) fs::create_directories(dev / folder);
            const std::string output = std::string("mnt/out.") + (kind == std::string("audio") ? "mp3" : "jpg");
            const fs::path kept = dev / (c.faults.empty() ? "mnt" : "back") / fs::path(output).filename();
            WriteFile(kept, earlier);
            // Named from where the job runs: the source's path stays short whatever the folder's.
            const std::string source = kind == std::string("audio") ? "../song.wav" : "../picture.bmp";
            std::vector<std::string> err;
            if (c.faults.empty()) {
                ASSERT_EQ(::chown(kept.c_str(), kOther, kOther), 0);
                for (const char* folder : {"mnt", "cache"}) ASSERT_EQ(::chmod((dev / folder).c_str(), 0777), 0);
                const orvane::test::ShellRun run =
                    Shell("cd " + Quote(dev) + " && setpriv --reuid=" + std::to_string(kUser) + " --regid=" + std::to_string(kUser) +
                          " --clear-groups env HOME=/nonexistent XDG_CACHE_HOME=" + Quote(dev / "cache") +
                          " LC_ALL=C.UTF-8 " + Quote(tmp_.Program("conv-run")) + " " + kind + " " + source + " " +
                          output + " 2>&1 >/dev/null");
                EXPECT_NE(run.status, 0) << run.out;
                err = Lines(run.out);
            } else {
                const orvane::test::FaultFsRun run = orvane::test::RunCommandOnFaultFs(
                    dev, "mnt", c.faults,
                    "env XDG_CACHE_HOME=" + Quote(dev / "cache") + " " + Quote(orvane::test::BinDir() + "/conv-run") +
                        " " + kind + " " + source + " " + output);
                if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
                EXPECT_NE(run.status, 0) << Shown(run);
                err = Lines(run.err);
            }
            EXPECT_EQ(Starting(err, "text "), std::vector<std::string>{NotPlacedBox(c.why, output)});
            EXPECT_TRUE(Bytes(kept) == earlier) << "the output holds " << Which(Bytes(kept), {});
            // Nothing of its own is left, but on a target that turned read-only.
            if (c.why != kTextReadOnlyTarget) {
                EXPECT_EQ(WorkFilesBelow(kept.parent_path()), std::vector<std::string>{});
            }
        }
    }
}

TEST_F(TargetFaultsTest, AnImageJobKilledWhileItsPairTakesItsNamesIsPutRightByTheNextJob)
{
    // The image job is killed (SIGKILL) just before its cue sheet takes its name, between the two
    // renames, and just after the image took its name; into a folder holding an earlier pair and
    // into an empty one; on a file system with links, where the earlier cue sheet is kept aside
    // as a second name, and on one without (fault-fs), where it is kept as a copy. The next job
    // into the folder (a copy of another file) leaves the earlier pair whole or the new one, and
    // never a cue sheet without its image.
    ORVANE_REQUIRE_TOOL("osirrox", "xorriso");
    const fs::path reference = dir_ / "reference";
    fs::create_directories(reference);
    ASSERT_EQ(Shell(Command(Job::kImage, Quote(reference)) + " >/dev/null 2>&1").status, 0);
    const std::size_t imageSize = fs::file_size(reference / "KOL9_DATA.bin");
    const std::string newCue = FileText(reference / "KOL9_DATA.cue");
    const std::string earlierImage = Contents(5000, 11);
    const std::string earlierCue = newCue + "REM an earlier image\n";
    WriteFile(dir_ / "other.txt", "another file\n");

    enum class After { kEarlier,
                       kNew };
    const struct {
        const char* kill;
        After after;
    } moments[] = {
        {"before KOL9_DATA.cue", After::kEarlier},
        {"before KOL9_DATA.bin", After::kEarlier},
        {"after KOL9_DATA.bin", After::kNew},
    };
    const fs::path dev = dir_ / "dev";
    for (const bool links : {true, false}) {
        if (!links && ::geteuid() != 0) continue;  // fault-fs needs root: the case with links still runs
        for (const bool earlierPair : {true, false}) {
            for (const auto& moment : moments) {
                SCOPED_TRACE(std::string(links ? "links" : "no links") + ", " +
                             (earlierPair ? "an earlier pair" : "an empty folder") + ", killed " + moment.kill);
                orvane::test::RemoveTree(dev);
                for (const char* folder : {"back", "mnt"}) fs::create_directories(dev / folder);
                const fs::path back = dev / "back";
                if (earlierPair) {
                    WriteFile(back / "KOL9_DATA.bin", earlierImage);
                    WriteFile(back / "KOL9_DATA.cue", earlierCue);
                }
                const std::string target = links ? Quote(back) : "mnt";
                const std::string script =
                    "ORVANE_TEST_AT_RENAME=" + Quote(std::string("kill ") + moment.kill) + " " + Command(Job::kImage, target) +
                    " >/dev/null 2>&1; echo $? >killed\n"
                    "cp " +
                    target + "/KOL9_DATA.cue cue.killed 2>/dev/null\n" +
                    DiscJob() + " copy " + target + " " + Quote(dir_ / "other.txt");
                orvane::test::FaultFsRun run;
                if (links) {
                    run.status = Shell("cd " + Quote(dev) + " && LC_ALL=C.UTF-8 sh -c " + Quote(script) + " >out 2>&1")
                                     .status;
                    run.out = Lines(FileText(dev / "out"));
                } else {
                    REQUIRE_FAULT_FS();
                    run = orvane::test::RunCommandOnFaultFs(dev, "mnt", "", "sh -c " + Quote(script));
                    if (run.status == -1) GTEST_SKIP() << "no file system in user space can be mounted here";
                }
                const std::string shown = Shown(run);
                ASSERT_EQ(FileText(dev / "killed"), "137\n") << "the image job was not killed\n"
                                                             << shown;
                // Killed where it was meant to be: between the renames the new cue sheet stood.
                const auto killedCue = Bytes(dev / "cue.killed");
                if (moment.kill == std::string("before KOL9_DATA.bin")) {
                    EXPECT_TRUE(killedCue == newCue)
                        << "the cue sheet at the kill: " << Which(killedCue, {{"the earlier one", earlierCue}});
                }
                EXPECT_EQ(run.status, 0) << shown;

                const auto image = Bytes(back / "KOL9_DATA.bin"), cue = Bytes(back / "KOL9_DATA.cue");
                orvane::test::RemoveTree(dir_ / "judged");
                const bool whole = image && image != earlierImage && WholeImageOf(*image, imageSize, dir_ / "src", dir_ / "judged");
                const std::string found =
                    "the image is " +
                    (whole ? std::string("a whole new one") : Which(image, {{"the earlier one", earlierImage}})) +
                    ", the cue sheet " + Which(cue, {{"the earlier one", earlierCue}, {"the new one", newCue}});
                if (moment.after == After::kNew)
                    EXPECT_TRUE(whole && cue == newCue) << found;
                else if (earlierPair)
                    EXPECT_TRUE(image == earlierImage && cue == earlierCue) << found;
                else
                    EXPECT_TRUE(!image && !cue) << found;
                EXPECT_TRUE(Bytes(back / "other.txt") == std::string("another file\n"));
                EXPECT_EQ(WorkFilesBelow(back), std::vector<std::string>{}) << shown;
                if (!links && earlierPair) {
                    // Without links the earlier cue sheet was kept as a copy: on the device before
                    // it took the name it is put back from.
                    const auto aside = std::find_if(run.log.begin(), run.log.end(), [](const std::string& line) {
                        return line.rfind("rename ", 0) == 0 && line.find(".aside-KOL9_DATA.cue") != std::string::npos;
                    });
                    ASSERT_TRUE(aside != run.log.end()) << shown;
                    const std::string copy = aside->substr(7, aside->find(' ', 7) - 7);
                    EXPECT_TRUE(std::find(run.log.begin(), aside, "fsync " + copy) != aside) << shown;
                }
            }
        }
    }
}
