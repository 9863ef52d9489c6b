#ifndef VYN_COMMAND_VYN_COMMON_FA_STEPSRECORD_H
#define VYN_COMMAND_VYN_COMMON_FA_STEPSRECORD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class FSAAPI_CONTEXT;

// The record of a request of several steps in flight: what the next process
// mends by when the request's own process dies half-way. Its format, its
// writing whole and on the disk, and its reading, which trusts only a record
// of the program's own that reads whole.

// One container as the record keeps it: a source of a container over
// containers, a container moved, a mirror split and the half it gives.
struct FsaRecordedSource {
    uint32_t uniqueId;  // as CT_GetContainerSerialNumber reads it; 0 for one not made yet
    uint32_t number;   // before the request moved it, or the one it is to take
    std::string disk;  // the host's disk it held, "" for none
};

// The requests a record names; each is finished or undone by its own rule.
enum class FsaRequestKind {
    Volume,  // a volume over its sources, in order
    Move,    // the container moved
    Split,   // the mirror split, then the half it gives at its number
};

// The record of a request in flight, for the life of the scope: written
// whole and on the disk (the file and its directory synced) before the
// request's first step, removed when the request is over, whatever its end.
// It is a file of the user the program runs as that no one else may write,
// renamed over whatever stands at its path. A record that cannot be so kept
// is named in the debug log and the constructor throws its reason: the
// request takes no step that a crash would leave nothing to mend by.
// A volume's record also keeps the name its request gives the volume, so
// that a volume the next process finishes carries it.
class FsaRequestInFlight {
public:
    FsaRequestInFlight(FSAAPI_CONTEXT* ctx, FsaRequestKind kind, const std::vector<FsaRecordedSource>& containers,
                       const char* name = nullptr);
    ~FsaRequestInFlight();
    FsaRequestInFlight(const FsaRequestInFlight&) = delete;
    FsaRequestInFlight& operator=(const FsaRequestInFlight&) = delete;

    // The record names the containers anew, whole, as the request learned
    // more of them (the unique id of one it made).
    void rewrite(const std::vector<FsaRecordedSource>& containers);

private:
    FsaRequestKind kind_;
    std::string path_;
    std::string name_;
};

// The name a volume's request gives it, as the controller keeps a name: up
// to 16 bytes, each one a command may type (32 to 126).
constexpr size_t kFsaVolumeNameBytes = 16;

// A record as read.
struct FsaRecord {
    FsaRequestKind kind = FsaRequestKind::Volume;
    long pid = 0;
    std::vector<FsaRecordedSource> sources;
    std::string name;  // a volume's, "" for none
};

// The word a record opens with, by request.
const char* FsaRequestKindWord(FsaRequestKind kind);

// The record of the adapter's request in flight, beside its lock file:
// "/var/lock/.<adapter>steps"; "" for a context of no adapter.
std::string FsaRecordPath(const FSAAPI_CONTEXT* ctx);

// What stands at the record's path: a record of the program's own, another's
// file (or anything else put there), or nothing.
enum class FsaRecordFound { Nothing, Own, Another };

// What stands at the record's path, without opening it.
FsaRecordFound FsaRecordAt(const std::string& path);

// Reads the record at `path` when it is the program's own, at most `most`
// bytes and one more: a longer one is no record this program wrote.
FsaRecordFound FsaReadRecord(const std::string& path, size_t most, std::string& text);

// The most bytes a record of any kind takes.
size_t FsaLongestRecord(FSAAPI_CONTEXT* ctx);

// A record this program wrote whole, of a kind it knows, naming as many
// containers as its kind does and no more than it may. A record an older
// release wrote has no count: its lines are taken as they are, within the
// same bounds.
bool FsaParseRecord(FSAAPI_CONTEXT* ctx, const std::string& text, FsaRecord& out);

// The temporary files of writers of the record at `path` that died before
// their rename ("<path>.<pid>.tmp"), of the program's own, and their removal:
// under the steps lock no writer is at work.
std::vector<std::string> FsaDeadWritersFiles(const std::string& path);
void FsaRemoveDeadWritersFiles(const std::vector<std::string>& files);

#endif
