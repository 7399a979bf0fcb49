// Snapshot loading on arbitrary files, into a 48K machine; a snapshot that
// loads is saved and loaded again, which must give the same file.
#include "fuzz_util.h"
#include "common/log.h"
#include "snapshot/snapshot.h"
#include "spectrum/machine_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_dir dir;
    static std::unique_ptr<zx_machine> m = make_machine();
    if (!m || dir.path.empty()) return 0;
    std::string in = dir.file("in.snp"), out = dir.file("out.snp"), again = dir.file("again.snp");
    if (!fuzz_write_file(in, data, size)) return 0;
    if (snap_load(m.get(), in.c_str()) != 0) return 0;
    FUZZ_CHECK(snap_save(m.get(), out.c_str()) == 0);
    FUZZ_CHECK(snap_load(m.get(), out.c_str()) == 0);
    FUZZ_CHECK(snap_save(m.get(), again.c_str()) == 0);
    FUZZ_CHECK(fuzz_read_file(out) == fuzz_read_file(again));
    return 0;
}
