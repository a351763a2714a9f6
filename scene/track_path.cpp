// The track path: the one placement rule for the track and every car.
#include <GL/gl.h>

#include "scene/scene.h"

// The pieces are tested in ascending order and the first match wins: piece 1
// takes 0 <= s <= 180, every later piece lo < s <= hi. The pieces meet only
// roughly; the steps at their seams are part of the layout.
int applyTrackPiece(float s)
{
    if (!(s >= 0 && s <= trackEnd)) return 0; // outside every piece (NaN too)

    if (s <= 180) {  // 1: half turn of radius 10 about (43.3, 7.2)
        glTranslatef(43.3f, 7.2f, 0);
        glRotatef(s, 0, 0, 1);
        return 1;
    }
    if (s <= 360) {  // 2: straight towards -x, from x = 43 to 13
        glTranslatef((360 - s) / 6 + 13, 7.25f, 0);
        glRotatef(180, 0, 0, 1);
        return 2;
    }
    if (s <= 450) {  // 3: straight towards -x, stepping back 2 units to x = 15
        glTranslatef((360 - s) / 6 + 15, 7.25f, 0);
        glRotatef(180, 0, 0, 1);
        return 3;
    }
    if (s <= 1170) { // 4: two vertical loops of radius 11, drifting towards -y
        glTranslatef(0, (810 - s) / 100, 11);
        glRotatef(s + 270, 0, 1, 0);
        glTranslatef(1, 3.7f, -11);
        glRotatef(184, 0, 0, 1); // follows the sideways drift of the loops
        return 4;
    }
    if (s <= 1400) { // 5: straight towards -x at y = 10
        glTranslatef((1170 - s) / 6, 0, 0);
        glRotatef(180, 0, 0, 1);
        return 5;
    }
    if (s <= 1580) { // 6: half turn of radius 10 about (-38, 0)
        glTranslatef(-38, 0, 0);
        glRotatef(220 + s, 0, 0, 1);
        return 6;
    }
    if (s <= 2050) { // 7: the long straight towards +x at y = -10
        glTranslatef(-41, 0, 0);
        glTranslatef((s - 1560) / 6, 0, 0);
        return 7;
    }
    if (s <= 2420) { // 8: 370 degrees of a circle about (39, -19.7), entered facing back
        glTranslatef(39, -19.7f, 0);
        glRotatef(270 + s, 0, 0, 1);
        return 8;
    }
    if (s <= 2500) { // 9: 80 degrees of a circle about (42, -13)
        glTranslatef(42, -13, 0);
        glRotatef(2430 + s, 0, 0, 1);
        return 9;
    }
    // 10: the last vertical loop, about x = 40.9, drifting 7.2 towards -y
    glTranslatef(40.9f, (810 - s) / 50, 11);
    glRotatef(s + 360, 0, 1, 0);
    glTranslatef(1, 21, -11);
    glRotatef(184, 0, 0, 1);
    return 10;
}

int placeOnTrack(float s)
{
    const int piece = applyTrackPiece(s);
    glTranslatef(0, -10, 0); // from the piece frame to the track point
    return piece;
}
