// The source of the precompiled-header images (cmake/pch.cmake): empty, the
// images are made from the headers the build lists.
