def main():
    n = 8388608
    h = 1.0 / n
    s = 0.0
    for i in range(n):
        x = (i + 0.5) * h
        s = s + 4.0 / (1.0 + x * x)
    print(round(s * h * 100000000.0))

main()
