"""python -m zandrel"""
from zandrel.cli import main

if __name__ == "__main__":
    main()
