// The serial peer that kzm-host's loop is measured against: libmodbus's own
// RTU client and server on one pseudo-terminal, the layout kzm-host and
// kzm-sim use (the server holds the master side, the client opens the
// slave side by its path as a host opens a port).
//
//   bench_modbus_peer server              serves 100 holding registers on a new
//                                         pseudo-terminal; prints "serving on PATH"
//   bench_modbus_peer client PATH SECONDS [REGISTERS]
//                                         reads REGISTERS (default 10) holding
//                                         registers from address 0 as fast as
//                                         the replies come, for SECONDS; prints
//                                         "exchanges=N seconds=S"
//
// The server runs until it is killed or its pseudo-terminal's far end fails.

#include <modbus/modbus.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

constexpr int kSlave = 1;
constexpr int kRegisters = 100;
constexpr int kBaud = 115200;

double nowS()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int serve()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        std::fprintf(stderr, "bench_modbus_peer: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }
    // The context is never connected: it talks on the master side handed to it.
    modbus_t *context = modbus_new_rtu("/dev/null", kBaud, 'N', 8, 1);
    modbus_mapping_t *mapping = modbus_mapping_new(0, 0, kRegisters, 0);
    if (!context || !mapping || modbus_set_slave(context, kSlave) != 0 || modbus_set_socket(context, master) != 0) {
        std::fprintf(stderr, "bench_modbus_peer: cannot set up the server: %s\n", modbus_strerror(errno));
        return 1;
    }
    for (int i = 0; i < kRegisters; ++i)
        mapping->tab_registers[i] = uint16_t(i * 257);
    std::printf("serving on %s\n", ptsname(master));
    std::fflush(stdout);
    std::vector<uint8_t> query(MODBUS_RTU_MAX_ADU_LENGTH);
    for (;;) {
        const int length = modbus_receive(context, query.data());
        if (length > 0)
            modbus_reply(context, query.data(), length, mapping);
        else if (length < 0 && errno != EMBBADCRC && errno != EMBBADDATA)
            break;  // the client closed its side (EIO), or the pseudo-terminal failed
    }
    modbus_mapping_free(mapping);
    modbus_free(context);
    return 0;
}

int readRegisters(const char *path, double seconds, int registers)
{
    if (registers < 1 || registers > kRegisters || seconds <= 0) {
        std::fprintf(stderr, "bench_modbus_peer: REGISTERS must be 1 to %d and SECONDS above 0\n", kRegisters);
        return 2;
    }
    modbus_t *context = modbus_new_rtu(path, kBaud, 'N', 8, 1);
    if (!context || modbus_set_slave(context, kSlave) != 0 || modbus_connect(context) != 0) {
        std::fprintf(stderr, "bench_modbus_peer: cannot open %s: %s\n", path, modbus_strerror(errno));
        return 1;
    }
    std::vector<uint16_t> values(static_cast<size_t>(registers));
    long exchanges = 0;
    const double start = nowS();
    double elapsed = 0;
    while (elapsed < seconds) {
        if (modbus_read_registers(context, 0, registers, values.data()) != registers) {
            std::fprintf(stderr, "bench_modbus_peer: read %ld failed: %s\n", exchanges + 1, modbus_strerror(errno));
            return 1;
        }
        ++exchanges;
        elapsed = nowS() - start;
    }
    std::printf("exchanges=%ld seconds=%.6f\n", exchanges, elapsed);
    modbus_close(context);
    modbus_free(context);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 2 && std::strcmp(argv[1], "server") == 0)
        return serve();
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "client") == 0)
        return readRegisters(argv[2], std::atof(argv[3]), argc == 5 ? std::atoi(argv[4]) : 10);
    std::fprintf(stderr, "usage: bench_modbus_peer server\n"
                         "       bench_modbus_peer client PATH SECONDS [REGISTERS]\n");
    return 2;
}
