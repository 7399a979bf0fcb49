// Character drivers: registry, null, stdio files, a serial line on a real
// pseudo-terminal, and the serial mouse packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "chardev/chardev.h"
#include "chardev/serial_host.h"

namespace {

std::string read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "<missing>";
    std::string s;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    return s;
}

class ChardevTest : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override {
        char tmpl[] = "/tmp/chrtestXXXXXX";
        dir = mkdtemp(tmpl);
        chr_registry_clear();
        chr_register_all();
    }
    void TearDown() override {
        chr_registry_clear();
        std::string cmd = "rm -rf '" + dir + "'";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string path(const char* name) const { return dir + "/" + name; }
};

size_t put(char_port* p, const std::string& s) { return p->write(p, s.data(), s.size()); }

std::vector<uint8_t> get(char_port* p, size_t n = 64) {
    std::vector<uint8_t> buf(n);
    buf.resize(p->read(p, buf.data(), n));
    return buf;
}

TEST_F(ChardevTest, RegistryOrderAndLookup) {
    std::string names;
    for (const chr_driver& d : chr_registry) names += d.name + ",";
    EXPECT_EQ(names, "null,mouse,stdio,wincom,");
    EXPECT_NE(chr_open("null"), nullptr);
    EXPECT_NE(chr_open("null:unused=1"), nullptr);
    EXPECT_EQ(chr_open("nul"), nullptr);
    EXPECT_EQ(chr_open("nullx"), nullptr);
    EXPECT_EQ(chr_open(""), nullptr);
}

TEST_F(ChardevTest, NullAndPortlessSerialAreSinks) {
    for (const char* drv : {"null", "wincom", "wincom:baud=9600"}) {
        SCOPED_TRACE(drv);
        char_port_ptr p = chr_open(drv);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->ext, p.get());
        EXPECT_EQ(put(p.get(), "abc"), 3u);
        EXPECT_TRUE(get(p.get()).empty());
        unsigned status = 0;
        ASSERT_NE(p->get_ctl, nullptr);
        EXPECT_EQ(p->get_ctl(p.get(), &status), 0);
        EXPECT_EQ(status, 0x700u);
        EXPECT_EQ(p->set_params(p.get(), 9600, 8, 0, 1), 0);
    }
}

TEST_F(ChardevTest, StdioWritesAppendsAndReopens) {
    std::string a = path("a.txt");
    {
        char_port_ptr p = chr_open(("stdio:write=" + a).c_str());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->get_ctl, nullptr);  // no control slots
        EXPECT_EQ(put(p.get(), "one "), 4u);
        EXPECT_EQ(read_file(a), "one ");  // flushed after each write
    }
    {
        char_port_ptr p = chr_open(("stdio:write=" + a + ":append=1").c_str());
        put(p.get(), "two");
    }
    EXPECT_EQ(read_file(a), "one two");
    {
        char_port_ptr p = chr_open(("stdio:file=" + a).c_str());  // truncates
        put(p.get(), "x");
    }
    EXPECT_EQ(read_file(a), "x");
    {
        char_port_ptr p = chr_open(("stdio:file=" + a + ":reopen=1").c_str());
        put(p.get(), "first");
        ASSERT_EQ(unlink(a.c_str()), 0);
        put(p.get(), "second");
        EXPECT_EQ(read_file(a), "second");
        put(p.get(), "+");
        EXPECT_EQ(read_file(a), "second+");
    }
    {
        // A file that cannot be created again is tried at every write.
        std::string sub = path("sub"), b = sub + "/b.txt";
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        char_port_ptr p = chr_open(("stdio:file=" + b + ":reopen=1").c_str());
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(unlink(b.c_str()), 0);
        ASSERT_EQ(rmdir(sub.c_str()), 0);
        EXPECT_EQ(put(p.get(), "lost"), 4u);
        ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
        put(p.get(), "back");
        EXPECT_EQ(read_file(b), "back");
    }
    {
        // Without reopen the removed file is not brought back.
        char_port_ptr p = chr_open(("stdio:file=" + a).c_str());
        ASSERT_EQ(unlink(a.c_str()), 0);
        put(p.get(), "lost");
        EXPECT_EQ(read_file(a), "<missing>");
    }
}

TEST_F(ChardevTest, StdioReadsAndFailsOnMissingFiles) {
    std::string in = path("in.bin");
    FILE* f = std::fopen(in.c_str(), "wb");
    std::fputs("hello", f);
    std::fclose(f);
    char_port_ptr p = chr_open(("stdio:read=" + in).c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(get(p.get(), 3), (std::vector<uint8_t>{'h', 'e', 'l'}));
    EXPECT_EQ(get(p.get()).size(), 2u);
    EXPECT_EQ(put(p.get(), "ignored"), 7u);  // no output file: accepted

    EXPECT_EQ(chr_open(("stdio:read=" + path("missing")).c_str()), nullptr);
    // A failed creation leaves the output file as it was.
    EXPECT_EQ(chr_open(("stdio:write=" + in + ":read=" + path("missing")).c_str()), nullptr);
    EXPECT_EQ(read_file(in), "hello");
    EXPECT_EQ(chr_open(("stdio:write=" + path("no/dir/out")).c_str()), nullptr);
}

TEST_F(ChardevTest, StdioDashIsStandardOutput) {
    char_port_ptr p = chr_open("stdio:file=-:reopen=1");
    ASSERT_NE(p, nullptr);
    testing::internal::CaptureStdout();
    put(p.get(), "to stdout");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout");
    p.reset();  // standard output stays open
    EXPECT_NE(std::fprintf(stdout, "%s", ""), -1);
}

// A pseudo-terminal pair; the driver opens the slave by name.
struct pty_pair {
    int master = -1, slave = -1;
    char name[128] = {};
    pty_pair() {
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) master = slave = -1;
    }
    ~pty_pair() {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
};

// Reads from a port until `n` bytes came or half a second passed.
std::string read_port(char_port* p, size_t n) {
    std::string got;
    for (int i = 0; i < 500 && got.size() < n; i++) {
        char buf[64];
        size_t r = p->read(p, buf, sizeof buf);
        got.append(buf, r);
        if (!r) usleep(1000);
    }
    return got;
}

std::string read_fd(int fd, size_t n) {
    std::string got;
    while (got.size() < n) {
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, 500) <= 0) break;
        char buf[64];
        ssize_t r = read(fd, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, size_t(r));
    }
    return got;
}

TEST_F(ChardevTest, SerialLineOnPseudoTerminal) {
    pty_pair pty;
    ASSERT_GE(pty.master, 0);
    char_port_ptr p = chr_open((std::string("wincom:port=") + pty.name).c_str());
    ASSERT_NE(p, nullptr);

    // Bytes pass both ways unchanged (raw mode: no echo, no CR/LF mapping).
    std::string out("AT\r\n\x00\xff\x03", 7);
    EXPECT_EQ(put(p.get(), out), out.size());
    EXPECT_EQ(read_fd(pty.master, out.size()), out);
    EXPECT_TRUE(get(p.get()).empty());  // nothing waiting: returns at once
    std::string in("ok\n\x7f\x11", 5);
    ASSERT_EQ(write(pty.master, in.data(), in.size()), ssize_t(in.size()));
    EXPECT_EQ(read_port(p.get(), in.size()), in);

    // Line parameters reach the device. A pseudo-terminal keeps the speed,
    // the stop bits and the odd-parity flag; it forces eight data bits and
    // no parity, so those are checked on the flag computation below.
    const struct {
        unsigned long baud;
        unsigned parity, stop;
        speed_t speed;
        bool odd, two;
    } rows[] = {
        {9600, CHR_PARITY_NONE, 1, B9600, false, false},
        {1200, CHR_PARITY_EVEN, 2, B1200, false, true},
        {115200, CHR_PARITY_ODD, 0, B115200, true, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.baud);
        ASSERT_EQ(p->set_params(p.get(), r.baud, 8, r.parity, r.stop), 0);
        termios tio;
        ASSERT_EQ(tcgetattr(pty.slave, &tio), 0);
        EXPECT_EQ(cfgetospeed(&tio), r.speed);
        EXPECT_EQ(cfgetispeed(&tio), r.speed);
        EXPECT_EQ((tio.c_cflag & PARODD) != 0, r.odd);
        EXPECT_EQ((tio.c_cflag & CSTOPB) != 0, r.two);
        EXPECT_EQ(tio.c_lflag & (ECHO | ICANON), 0u);
    }
    EXPECT_EQ(p->set_params(p.get(), 12345, 8, 0, 1), 1);
    EXPECT_EQ(p->set_params(p.get(), 9600, 9, 0, 1), 1);
    EXPECT_EQ(p->set_params(p.get(), 9600, 8, 3, 1), 1);

    // Pseudo-terminals have no modem lines: the calls report failure.
    unsigned status = 0xDEAD;
    EXPECT_NE(p->get_ctl(p.get(), &status), 0);
    EXPECT_EQ(status, 0xDEADu);
    EXPECT_NE(p->set_ctl(p.get(), CHR_DTR | CHR_RTS), 0);

    // The device is held exclusively.
    EXPECT_EQ(chr_open((std::string("wincom:port=") + pty.name).c_str()), nullptr);
    p.reset();
    EXPECT_NE(chr_open((std::string("wincom:port=") + pty.name).c_str()), nullptr);
}

TEST_F(ChardevTest, SerialRefusesWhatIsNoTerminal) {
    std::string f = path("plain");
    std::fclose(std::fopen(f.c_str(), "wb"));
    EXPECT_EQ(chr_open(("wincom:port=" + f).c_str()), nullptr);
    EXPECT_EQ(chr_open(("wincom:port=" + path("absent")).c_str()), nullptr);
    EXPECT_EQ(read_file(path("absent")), "<missing>");  // never created
}

TEST(SerialHost, LineFlags) {
    const struct {
        unsigned bits, parity, stop;
        tcflag_t expected;
    } rows[] = {
        {8, CHR_PARITY_NONE, 1, CS8},
        {7, CHR_PARITY_EVEN, 2, CS7 | PARENB | CSTOPB},
        {5, CHR_PARITY_ODD, 0, CS5 | PARENB | PARODD},
        {6, CHR_PARITY_NONE, 3, CS6},  // anything but 2 is one stop bit
    };
    for (const auto& r : rows) {
        unsigned cflag = CREAD | CLOCAL | CS8 | PARENB | PARODD | CSTOPB;
        ASSERT_TRUE(host_serial_line_flags(&cflag, r.bits, r.parity, r.stop)) << r.bits;
        EXPECT_EQ(cflag, unsigned(CREAD | CLOCAL | r.expected)) << r.bits;
    }
    unsigned cflag = CS8;
    EXPECT_FALSE(host_serial_line_flags(&cflag, 9, 0, 1));
    EXPECT_FALSE(host_serial_line_flags(&cflag, 4, 0, 1));
    EXPECT_FALSE(host_serial_line_flags(&cflag, 8, 3, 1));
    EXPECT_EQ(cflag, unsigned(CS8));
}

TEST(SerialHost, ModemLineMapping) {
    const struct {
        int tiocm;
        unsigned status;
    } rows[] = {
        {0, 0},
        {TIOCM_CTS, CHR_CTS},
        {TIOCM_DSR, CHR_DSR},
        {TIOCM_RNG, CHR_RI},
        {TIOCM_CAR, CHR_DCD},
        {TIOCM_CTS | TIOCM_DSR | TIOCM_CAR | TIOCM_DTR | TIOCM_RTS, 0x700},
    };
    for (const auto& r : rows) EXPECT_EQ(host_serial_status_bits(r.tiocm), r.status) << r.tiocm;

    int other = TIOCM_CTS | TIOCM_ST;
    EXPECT_EQ(host_serial_apply_lines(other, true, false), other | TIOCM_DTR);
    EXPECT_EQ(host_serial_apply_lines(other | TIOCM_DTR, false, true), other | TIOCM_RTS);
    EXPECT_EQ(host_serial_apply_lines(other | TIOCM_DTR | TIOCM_RTS, false, false), other);
}

// ---- mouse ----------------------------------------------------------------

TEST_F(ChardevTest, MouseProtocolOption) {
    EXPECT_NE(chr_open("mouse"), nullptr);
    EXPECT_NE(chr_open("mouse:protocol=microsoft"), nullptr);
    EXPECT_NE(chr_open("mouse:protocol=msys"), nullptr);
    EXPECT_EQ(chr_open("mouse:protocol=ps2"), nullptr);
    EXPECT_EQ(chr_open("mouse:protocol=Microsoft"), nullptr);
}

TEST_F(ChardevTest, MicrosoftMouseIdentifiesOnRisingLines) {
    char_port_ptr p = chr_open("mouse");
    chr_mouse_motion(p.get(), 5, 0, 0);
    EXPECT_TRUE(get(p.get()).empty());  // lines down: silent
    p->set_ctl(p.get(), CHR_DTR);
    EXPECT_TRUE(get(p.get()).empty());
    p->set_ctl(p.get(), CHR_DTR | CHR_RTS);
    EXPECT_EQ(get(p.get()), (std::vector<uint8_t>{0x4D}));  // pending motion was dropped
    p->set_ctl(p.get(), CHR_DTR | CHR_RTS);
    EXPECT_TRUE(get(p.get()).empty());
    p->set_ctl(p.get(), 0);
    p->set_ctl(p.get(), CHR_DTR | CHR_RTS);
    EXPECT_EQ(get(p.get()), (std::vector<uint8_t>{0x4D}));
    unsigned status = 0;
    EXPECT_EQ(p->get_ctl(p.get(), &status), 0);
    EXPECT_EQ(status, 0x700u);
    EXPECT_EQ(put(p.get(), "xy"), 2u);
    EXPECT_EQ(p->set_params(p.get(), 1200, 7, 0, 1), 0);
}

TEST_F(ChardevTest, MousePackets) {
    using bytes = std::vector<uint8_t>;
    const struct {
        const char* driver;
        int dx, dy;
        unsigned buttons;
        bytes expected;
    } rows[] = {
        {"mouse", 300, 0, 0, {0x41, 0x3F, 0x00, 0x41, 0x3F, 0x00, 0x40, 46, 0x00}},
        {"mouse", -1, 2, 1, {0x63, 0x3F, 0x02}},
        {"mouse", 0, -200, 2, {0x58, 0x00, 0x01, 0x58, 0x00, 0x37}},
        {"mouse", 0, 0, 1, {0x60, 0x00, 0x00}},  // a click alone is reported
        {"mouse:protocol=msys", 10, 5, 0, {0x87, 10, 0xFB, 0, 0}},
        {"mouse:protocol=msys", 200, -3, 1, {0x83, 127, 3, 73, 0}},
        {"mouse:protocol=msys", 300, 0, 6, {0x84, 127, 0, 127, 0, 0x84, 46, 0, 0, 0}},
        {"mouse:xmul=3:ydiv=0", 2, 1, 0, {0x40, 6, 1}},
        {"mouse:xmul=0x2:xdiv=4", 5, 0, 0, {0x40, 2, 0}},
        {"mouse:xmul=5x:ymul=-1", 1, 1, 0, {0x4C, 1, 0x3F}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.driver << " " << r.dx << "," << r.dy);
        char_port_ptr p = chr_open(r.driver);
        ASSERT_NE(p, nullptr);
        p->set_ctl(p.get(), CHR_DTR | CHR_RTS);
        get(p.get());  // the identification byte
        chr_mouse_motion(p.get(), r.dx, r.dy, r.buttons);
        // Each read gives one packet; further motion waits for the next.
        const size_t packet = std::string(r.driver).find("msys") != std::string::npos ? 5 : 3;
        bytes got;
        for (bytes b; !(b = get(p.get())).empty();) {
            EXPECT_EQ(b.size(), packet);
            got.insert(got.end(), b.begin(), b.end());
        }
        EXPECT_EQ(got, r.expected);
    }
}

TEST_F(ChardevTest, MouseReadsInPiecesAndScalesWithRemainder) {
    char_port_ptr p = chr_open("mouse:xmul=2:xdiv=3");
    p->set_ctl(p.get(), CHR_DTR | CHR_RTS);
    get(p.get());
    for (int i = 0; i < 3; i++) chr_mouse_motion(p.get(), 1, 0, 0);  // 2/3 + 2/3 + 2/3
    uint8_t b[3];
    ASSERT_EQ(p->read(p.get(), b, 1), 1u);
    EXPECT_EQ(b[0], 0x40);
    ASSERT_EQ(p->read(p.get(), b, 3), 2u);
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(b[1], 0);
}

TEST_F(ChardevTest, MouseList) {
    std::vector<char_port_ptr> mice;
    for (int i = 0; i < 8; i++) mice.push_back(chr_open("mouse"));
    auto listed = [&](char_port* p) {
        for (char_port* m : chr_mouse_list)
            if (m == p) return true;
        return false;
    };
    for (int i = 0; i < 7; i++) EXPECT_TRUE(listed(mice[size_t(i)].get())) << i;
    EXPECT_FALSE(listed(mice[7].get()));
    char_port* first = mice[0].get();
    mice[0].reset();
    EXPECT_FALSE(listed(first));
    mice.clear();
    for (char_port* m : chr_mouse_list) EXPECT_EQ(m, nullptr);
    // Motion for a port that is no mouse is ignored.
    char_port_ptr n = chr_open("null");
    chr_mouse_motion(n.get(), 5, 5, 1);
    EXPECT_TRUE(get(n.get()).empty());
}

}  // namespace
