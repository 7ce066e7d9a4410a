"""Shapes and colour blending shared by the icon and the window art: signed
distances (negative inside) in a unit square, and the product mark, an arrow
down onto a tray."""
import math


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def coverage(distance, pixel=1.0):
    """Area of a pixel covered by a shape at this signed distance."""
    return min(1.0, max(0.0, 0.5 - distance / pixel))


def box(px, py, cx, cy, hw, hh, r):
    """Signed distance to a rounded box centred on (cx, cy)."""
    qx = abs(px - cx) - hw + r
    qy = abs(py - cy) - hh + r
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def convex(px, py, points):
    """Signed distance (exact inside, a close bound outside) to a convex
    polygon given clockwise in screen coordinates."""
    d = -1e9
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[(i + 1) % n]
        ex, ey = bx - ax, by - ay
        length = math.hypot(ex, ey)
        # Outward normal of a clockwise edge (y down).
        nx, ny = ey / length, -ex / length
        d = max(d, (px - ax) * nx + (py - ay) * ny)
    return d


HEAD = [(0.25, 0.47), (0.75, 0.47), (0.50, 0.72)]


def mark(px, py):
    """The product mark: shaft, arrow head and tray."""
    shaft = box(px, py, 0.5, 0.34, 0.075, 0.17, 0.02)
    head = convex(px, py, HEAD)
    tray = box(px, py, 0.5, 0.815, 0.26, 0.04, 0.035)
    return min(shaft, head, tray)
