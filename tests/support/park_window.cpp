/*
 * Drives the viewer as a separate process on the X server that the window object holds, using
 * command-line tools for input, geometry and screenshots. Construction finds the window id that
 * the later commands are addressed to. Each screenshot is also kept as the latest one, which the
 * destructor writes out if the test failed. Waiting for frames means taking screenshots until the
 * pixels differ, so it relies on a viewer whose picture keeps changing.
 */
#include "support/park_window.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

std::string viewerBinary()
{
    return VELMORA_VIEWER;
}

std::string assetsDir()
{
    return VELMORA_ASSETS_DIR;
}

namespace {

using Clock = std::chrono::steady_clock;

// Reads "Width:" or "Height:" from xwininfo's report.
int geometryField(const std::string& report, const std::string& field)
{
    // Takes the number after the first occurrence of the field; stoi skips the blanks between, so
    // "Width: 1200" gives 1200. Without such a line the result is -1.
    std::istringstream lines(report);
    std::string line;
    while (std::getline(lines, line)) {
        const auto at = line.find(field);
        if (at != std::string::npos) return std::stoi(line.substr(at + field.size()));
    }
    return -1;
}

} // namespace

ParkWindow::ParkWindow(const std::string& workingDir, const std::string& binary)
{
    program = std::make_unique<Process>(std::vector<std::string>{binary}, workingDir, x.display());
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (id.empty()) {
        // Checked on each pass before searching again, so a viewer that dies early is reported
        // with its status and error output instead of as a timeout.
        if (!program->running())
            throw std::runtime_error("the viewer ended (status " + std::to_string(program->status()) +
                                     ") before its window appeared: " + program->err());
        if (Clock::now() > deadline) throw std::runtime_error("no window named \"Velmora\" appeared");
        // The anchors keep out windows whose titles merely contain the name.
        const ChildResult found = x.run("xdotool search --name '^Velmora$'");
        std::istringstream ids(found.out);
        std::string first, second;
        ids >> first >> second;
        if (!second.empty()) throw std::runtime_error("more than one window named \"Velmora\"");
        if (first.empty()) sleepFor(0.1);
        else id = first;
    }
    // No window manager places the window: put it where screenshots and
    // pointer coordinates agree with the window's own.
    x.run("xdotool windowmove --sync " + id + " 0 0");
}

ParkWindow::~ParkWindow()
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Nothing is written outside a running test, after a pass, or when no screenshot was taken,
    // which leaves the width at 0.
    if (!test || !::testing::Test::HasFailure() || last.width == 0) return;
    const std::string name = std::string("e2e-failure-") + test->test_suite_name() + "." + test->name() + ".ppm";
    std::ofstream out(name, std::ios::binary);
    out << "P6\n" << last.width << ' ' << last.height << "\n255\n";
    out.write(reinterpret_cast<const char*>(last.rgb.data()), static_cast<std::streamsize>(last.rgb.size()));
    std::cout << "last screenshot kept in " << name << "\n";
}

int ParkWindow::width() const
{
    return geometryField(x.run("xwininfo -id " + id).out, "Width:");
}

int ParkWindow::height() const
{
    return geometryField(x.run("xwininfo -id " + id).out, "Height:");
}

void ParkWindow::key(const std::string& keys)
{
    // The names go in unquoted, so the blanks between them make separate xdotool arguments.
    const ChildResult sent = x.run("xdotool key --window " + id + " --delay 20 " + keys, 60);
    if (!sent.exited || sent.status != 0) throw std::runtime_error("xdotool key failed: " + sent.err);
}

void ParkWindow::drag(int x0, int y0, int x1, int y1)
{
    std::ostringstream command;
    command << "xdotool mousemove --window " << id << ' ' << x0 << ' ' << y0 << " mousedown 1";
    const int steps = 20;
    for (int i = 1; i <= steps; ++i)
        command << " sleep 0.02 mousemove --window " << id << ' ' << x0 + (x1 - x0) * i / steps << ' '
                << y0 + (y1 - y0) * i / steps;
    command << " mouseup 1";
    const ChildResult sent = x.run(command.str());
    if (!sent.exited || sent.status != 0) throw std::runtime_error("xdotool drag failed: " + sent.err);
}

Picture ParkWindow::shot()
{
    const ChildResult grabbed = x.run("import -window " + id + " -depth 8 ppm:-");
    Picture picture = parsePpm(grabbed.out);
    // parsePpm answers unreadable output with an empty picture, so zero width also catches a
    // failed grab.
    if (picture.width == 0) throw std::runtime_error("screenshot failed: " + grabbed.err);
    last = picture;
    return picture;
}

Picture ParkWindow::nextFrame(const Picture& previous)
{
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    for (;;) {
        if (!program->running()) throw std::runtime_error("the viewer ended: " + program->err());
        if (Clock::now() > deadline) throw std::runtime_error("the viewer shows no new frames");
        Picture next = shot();
        // A resized window counts as a new frame too, since differingPixels then returns the whole
        // area.
        if (differingPixels(previous, next) > 0) return next;
    }
}

// Takes a starting screenshot and waits for two changes in turn, each with its own 30 second
// limit. On a still picture it throws instead of returning.
Picture ParkWindow::settle()
{
    // Each change shows a newer frame; the frame after the one that was being
    // drawn when the input arrived has read it.
    return nextFrame(nextFrame(shot()));
}
