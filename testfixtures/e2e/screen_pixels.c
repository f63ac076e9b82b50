// e2e_screen_pixels WIDTHxHEIGHT+X+Y: the pixels of that rectangle of the X screen ($DISPLAY)
// in ImageMagick's "txt:" form at depth 8 ("x,y: (r,g,b)  #RRGGBB", x and y from the
// rectangle's corner), the form the e2e run's screen polls read. ImageMagick's import reads and
// converts the whole screen for every look, a third of a second of processor at 1920x1080 ten
// times a second; this asks the server for the rectangle alone.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <xcb/xcb.h>

// One channel of a TrueColor pixel by its mask, scaled to 0..255.
static unsigned channel(uint32_t pixel, uint32_t mask) {
  // A mask without bits would also keep the loop below from ever finding a set one.
  if (mask == 0) return 0;
  unsigned shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const uint32_t top = mask >> shift;
  // Half of top is added so that the division rounds to nearest: with mask 0xF800 top is 31, and a
  // value of 16 gives (4080 + 15) / 31 = 132. An 8-bit channel comes out unchanged. The product is
  // 64 bits wide so that broad masks do not overflow.
  return (unsigned)(((uint64_t)((pixel & mask) >> shift) * 255u + top / 2) / top);
}

// The image reply names its visual only by id; the colour masks are in the visual record, which is
// searched for under every depth of the screen. NULL when the id is not listed.
static const xcb_visualtype_t *find_visual(const xcb_screen_t *screen, xcb_visualid_t id) {
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == id) return v.data;
    }
  }
  return NULL;
}

// Depth alone does not tell how pixels are stored: the format gives the bits each one occupies and
// the padding of a row.
static const xcb_format_t *find_format(const xcb_setup_t *setup, uint8_t depth) {
  for (xcb_format_iterator_t f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth == depth) return f.data;
  }
  return NULL;
}

int main(int argc, char **argv) {
  unsigned width = 0, height = 0;
  int x = 0, y = 0;
  char rest;
  // The trailing %c converts only if text follows the geometry, which makes the count 5 and
  // rejects "10x10+0+0z". The limits keep the later casts to 16 bits lossless.
  if (argc != 2 || sscanf(argv[1], "%ux%u+%d+%d%c", &width, &height, &x, &y, &rest) != 4 || width == 0 ||
      height == 0 || width > 65535 || height > 65535 || x < 0 || y < 0 || x > 32767 || y > 32767) {
    fprintf(stderr, "usage: e2e_screen_pixels WIDTHxHEIGHT+X+Y\n");
    return 2;
  }
  int screen_number = 0;
  xcb_connection_t *connection = xcb_connect(NULL, &screen_number);
  // xcb_connect returns an object even when it fails, so the error is queried and the object still
  // released.
  if (xcb_connection_has_error(connection)) {
    fprintf(stderr, "e2e_screen_pixels: cannot open the display\n");
    xcb_disconnect(connection);
    return 1;
  }
  const xcb_setup_t *setup = xcb_get_setup(connection);
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(setup);
  // The display string may name a screen other than the first; step to the one xcb_connect
  // reported.
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  const xcb_screen_t *screen = screens.data;
  xcb_generic_error_t *error = NULL;
  xcb_get_image_reply_t *image = xcb_get_image_reply(
      connection,
      xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, (int16_t)x, (int16_t)y,
                    (uint16_t)width, (uint16_t)height, UINT32_MAX),
      &error);
  // Stays a failure until the pixels have been printed and flushed.
  int result = 1;
  const xcb_visualtype_t *visual = image ? find_visual(screen, image->visual) : NULL;
  const xcb_format_t *format = image ? find_format(setup, image->depth) : NULL;
  if (!image) {
    fprintf(stderr, "e2e_screen_pixels: no image of %s (X error %d)\n", argv[1], error ? error->error_code : 0);
  } else if (!visual || visual->_class != XCB_VISUAL_CLASS_TRUE_COLOR || !format ||
             (format->bits_per_pixel != 16 && format->bits_per_pixel != 24 && format->bits_per_pixel != 32)) {
    fprintf(stderr, "e2e_screen_pixels: the screen is not TrueColor of 16, 24 or 32 bits per pixel\n");
  } else {
    const unsigned bytes = format->bits_per_pixel / 8;
    const unsigned pad = format->scanline_pad;
    // Rows are padded to a multiple of scanline_pad bits: 3 pixels of 24 bits are 72 bits, padded
    // to 96 with a pad of 32, so 12 bytes.
    const size_t stride = ((size_t)width * format->bits_per_pixel + pad - 1) / pad * pad / 8;
    const uint8_t *data = xcb_get_image_data(image);
    const int lsb_first = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    // Checked before the loops, which index up to stride * height without further tests.
    if ((size_t)xcb_get_image_data_length(image) < stride * height) {
      fprintf(stderr, "e2e_screen_pixels: a short image\n");
    } else {
      for (unsigned row = 0; row < height; ++row) {
        for (unsigned column = 0; column < width; ++column) {
          const uint8_t *p = data + row * stride + column * bytes;
          uint32_t pixel = 0;
          // Assembles the pixel from its lowest byte up, whatever the host's own order: bytes 33
          // 22 11 00 sent LSB first become 0x00112233, and an MSB-first server's bytes are read
          // from the end.
          for (unsigned b = 0; b < bytes; ++b) pixel |= (uint32_t)p[lsb_first ? b : bytes - 1 - b] << (8 * b);
          const unsigned r = channel(pixel, visual->red_mask);
          const unsigned g = channel(pixel, visual->green_mask);
          const unsigned bl = channel(pixel, visual->blue_mask);
          printf("%u,%u: (%u,%u,%u)  #%02X%02X%02X\n", column, row, r, g, bl, r, g, bl);
        }
      }
      // Buffered output can fail as late as the flush, so its result decides the exit code.
      result = fflush(stdout) == 0 ? 0 : 1;
    }
  }
  free(error);
  free(image);
  xcb_disconnect(connection);
  return result;
}
