def inc(x): return x + 1
def dec(x): return x - 1
def twice(x): return x + x
def low(x): return x & 65535
def pick(a, b): return a | b
def step(x, i): return low(twice(inc(x)) + dec(i))
def mix(x, i): return pick(step(x, i), low(i))

def main():
    s = 0
    for i in range(2000000):
        s = mix(s, i)
    print(s)

main()
