"""zandrel: presentation tools for the command line.

The `to-img` command lives in the compiled module `zandrel.to_img`; the
command line itself is `zandrel.cli`. Importing this package loads neither.
"""
