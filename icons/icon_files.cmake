# The rendered icon set, as pairs of size in px and file in icons/ (make-icons.sh
# renders all of them from icon.svg). packaging/ installs each as the hicolor
# theme icon of its size; the page build embeds those up to 256 px as the
# window's icons. Read with include() by both.
set(ARKVALE_ICON_FILES
  16 16x16.png
  24 24x24.png
  32 32x32.png
  48 48x48.png
  64 64x64.png
  128 128x128.png
  256 128x128@2x.png
  512 icon.png)
