// The built viewer running in its own window on a private X server, and a
// person at it: keys, a mouse drag and screenshots, all through the X server
// as real input and real pixels.
#pragma once

#include <memory>
#include <string>

#include "support/picture.h"
#include "support/x_server.h"

// Paths the build gives the end-to-end tests.
std::string viewerBinary();
std::string assetsDir();

class ParkWindow {
public:
    // Starts the viewer (the built one unless another is named) in
    // workingDir, waits for its window "Velmora" and moves it to the
    // screen's top left corner. Throws when the window does not appear.
    explicit ParkWindow(const std::string& workingDir = assetsDir(), const std::string& binary = viewerBinary());

    // When the test has failed, keeps the last screenshot as
    // "e2e-failure-SUITE.TEST.ppm" in the working directory.
    ~ParkWindow();

    // The window's size as the X server reports it.
    int width() const;
    int height() const;

    // Presses and releases keys, given as X key names separated by blanks
    // ("f", "plus", "Up", "F1"), sent to the window in that order.
    void key(const std::string& keys);

    // Presses the left button at (x0, y0), moves to (x1, y1) in small steps
    // and releases it there (window coordinates).
    void drag(int x0, int y0, int x1, int y1);

    // The window's pixels now.
    Picture shot();

    // The first screenshot that differs from `previous`: a newer frame.
    // Throws when none comes, or the viewer has ended.
    Picture nextFrame(const Picture& previous);

    // A screenshot of a frame that the viewer began after every input sent
    // so far had reached it: waits until the picture has changed twice.
    Picture settle();

    Process& viewer() { return *program; }

private:
    XServer x;
    std::unique_ptr<Process> program;
    std::string id;
    Picture last;
};
