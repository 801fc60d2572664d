# The user's pages of docs/ that the release zip, make install and the Debian
# package carry (the developer's README and the maintainers' pages stay in
# the tree). They link only to one another, so they keep working side by side.
set(VOSKAR_USER_DOCS guide.md command-line.md cache.md app-header.md)
