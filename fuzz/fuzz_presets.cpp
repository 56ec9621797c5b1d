// Any text as a preset file for the simulator: every line gives at most one
// preset or one error, in line order; presets stay inside their registers
// and, applied, write no byte outside them; and the text formatPresets()
// writes of the resulting memory parses without an error and gives the same
// memory back.

#include "fuzzcheck.h"

#include "presets.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kMemorySize = 0x10000;

// Clears the bytes of memory a preset may write, found from the register
// table's own description of where the register lies.
void clearBytes(const Preset &preset, QByteArray *memory)
{
    const SimRegisters::Register &reg = *preset.reg;
    const int last = preset.first + preset.values.size() - 1;
    int firstByte = 0;
    int lastByte = 0;
    if (reg.element == SimRegisters::ElementKind::Bit) {
        firstByte = (reg.wireBase + preset.first) / 8;
        lastByte = (reg.wireBase + last) / 8;
    } else {
        const int width = SimRegisters::wireBytesPerNumber(reg.element);
        firstByte = reg.wireBase + width * preset.first;
        lastByte = reg.wireBase + width * (last + 1) - 1;
    }
    Require(firstByte >= 0 && lastByte < kMemorySize, "registers lie inside memory");
    std::fill(memory->begin() + firstByte, memory->begin() + lastByte + 1, '\0');
}

void checkLines(const PresetParse &parse, int lines)
{
    std::vector<bool> used(size_t(lines) + 1, false);
    int previous = 0;
    for (const PresetError &error : parse.errors) {
        Require(error.line > previous && error.line <= lines, "one error per bad line, in line order");
        Require(!error.message.isEmpty(), "an error says what is wrong");
        used[size_t(error.line)] = true;
        previous = error.line;
    }
    previous = 0;
    for (const Preset &preset : parse.presets) {
        Require(preset.line > previous && preset.line <= lines, "one preset per good line, in line order");
        Require(!used[size_t(preset.line)], "a line gives a preset or an error, not both");
        Require(preset.reg != nullptr && preset.first >= 0 && !preset.values.isEmpty()
                    && qint64(preset.first) + preset.values.size() <= preset.reg->count,
                "a preset stays inside its register");
        previous = preset.line;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = QByteArray::fromRawData(reinterpret_cast<const char *>(data), int(size));
    const PresetParse parse = parsePresets(text);
    checkLines(parse, text.count('\n') + 1);

    static const QByteArray zeros(kMemorySize, '\0');
    QByteArray memory = zeros;
    applyPresets(parse.presets, &memory);
    Require(memory.size() == kMemorySize, "memory keeps its size");
    QByteArray outside = memory;
    for (const Preset &preset : parse.presets)
        clearBytes(preset, &outside);
    Require(outside == zeros, "presets write no byte outside their registers");

    const PresetParse again = parsePresets(formatPresets(memory));
    Require(again.errors.isEmpty(), "formatted presets parse without an error");
    QByteArray restored = zeros;
    applyPresets(again.presets, &restored);
    Require(restored == memory, "formatted presets give the same memory back");
    return 0;
}
