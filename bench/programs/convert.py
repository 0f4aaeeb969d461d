def main():
    s = 0
    for i in range(6000000):
        f = float(i)
        k = round(f * 0.25 + 0.125)
        s = (s + k) & 16777215
    print(s)

main()
