from math import cos

def main():
    s = 0.0
    for i in range(5000000):
        s = s + cos(i)
    print(round(s * 1000.0))

main()
