# Writes the image archive: cmake -DARCHIVE=<out> -DIMAGES="a.png;b.png" -P MakeImageArchive.cmake,
# run in the images folder so the entries carry plain file names.
if(NOT ARCHIVE OR NOT IMAGES)
  message(FATAL_ERROR "ARCHIVE and IMAGES are required")
endif()
file(ARCHIVE_CREATE OUTPUT "${ARCHIVE}" PATHS ${IMAGES} FORMAT zip)
