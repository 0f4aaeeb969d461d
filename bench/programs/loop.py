def main():
    s = 0
    for i in range(40000000):
        s = s + i
    print(s)

main()
