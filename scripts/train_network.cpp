// tarvik-train: trains the evaluation network on training files (.tvd) on
// every core and exports the quantised file the engine loads. The same
// network, target and file as scripts/train_network.py, about fifty times
// faster than PyTorch on this sparse first layer: each position touches
// some 25 of 768 input rows, and the trainer adds just those rows.
//
// Output times SCALE is the evaluation in internal units; sigmoid(output)
// is fitted to (1 - WEIGHT) * sigmoid(score / SCALE) + WEIGHT * result, with
// the search score and the game result (1, 0.5, 0) both from the side to
// move's view, by Adam on the mean squared error.
#include <algorithm>
#include <barrier>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "datagen/record.h"
#include "datagen/tools.h"
#include "eval/network.h"

namespace {

constexpr int IN = NET_INPUTS, HID = NET_HIDDEN, BUCKETS = NET_BUCKETS;
// Flat parameter layout: first-layer weights [IN][HID], its biases, the
// output weights [BUCKETS][2 * HID] (side to move's half first) and the
// outputs' biases.
constexpr size_t FT_W = 0, FT_B = size_t(IN) * HID, OUT_W = FT_B + HID;
constexpr size_t OUT_B = OUT_W + size_t(BUCKETS) * 2 * HID;
constexpr size_t N_PARAMS = OUT_B + BUCKETS;
// Weight bounds that keep the engine's 16-bit first-layer sums and 32-bit
// output sums from overflowing after quantisation.
constexpr float CLIP = 1.98f;
// Far from mate scores; records with a larger score are left out.
constexpr int SCORE_LIMIT = 10000;
constexpr uint32_t CHECKPOINT_MAGIC = 0x434B5654;  // "TVKC"
// Internal units per unit of output: the sigmoid's scale in the target.
constexpr float DEFAULT_SCALE = 450;

struct Options {
  std::vector<std::string> data;
  std::string out, export_path, resume, init;
  int epochs = 10, batch = 16384, threads = 0;
  double lr = 1e-3, lr_drop = 0.3, scale = DEFAULT_SCALE, weight = 0.25, val_fraction = 0.02;
  uint64_t seed = 1;
  bool mirror = false, scale_set = false;
};

struct Sample {
  uint16_t feature[2][32];  // [0] the side to move's view
  int count;
  float target;
};

float sigmoid(float x) { return 1 / (1 + std::exp(-x)); }

// A record's inputs as the engine numbers them (own pieces first, the board
// flipped for Black) and its target. Mirrored, files a-h swapped: without
// castling rights a position and its mirror image have the same value, so
// the mirror is a second position for free.
void make_sample(const Record &r, const Options &o, Sample *s, bool mirror = false) {
  RecordFields f = record_unpack(r);
  int n = __builtin_popcountll(f.occupancy);
  for (int k = 0; k < n && mirror; k++)
    mirror = (f.codes[k] & 7) != 6;
  int k = 0;
  for (uint64_t b = f.occupancy; b; b &= b - 1, k++) {
    int sq = __builtin_ctzll(b) ^ (mirror ? 7 : 0), code = f.codes[k];
    int piece = code & 7, colour = code >> 3;
    if (piece == 6)
      piece = 3;  // a rook that can still castle is a rook
    int white = (colour * 6 + piece) * 64 + sq;
    int black = ((colour ^ 1) * 6 + piece) * 64 + (sq ^ 56);
    s->feature[0][k] = uint16_t(f.black_to_move ? black : white);
    s->feature[1][k] = uint16_t(f.black_to_move ? white : black);
  }
  s->count = k;
  float result = f.result / 2.0f;
  if (f.black_to_move)
    result = 1 - result;
  s->target = float((1 - o.weight) * sigmoid(float(f.score / o.scale)) + o.weight * result);
}

bool usable(const Record &r) {
  RecordFields f = record_unpack(r);
  int n = __builtin_popcountll(f.occupancy);
  if (n > 32 || std::abs(f.score) >= SCORE_LIMIT || f.result > 2)
    return false;
  for (int k = 0; k < n; k++)
    if ((f.codes[k] & 7) == 7)
      return false;
  return true;
}

// The output before the sigmoid; acc receives both views' first-layer sums.
float forward(const float *p, const Sample &s, float *acc) {
  const float *w = p + OUT_W + size_t(net_bucket(s.count)) * 2 * HID;
  for (int side = 0; side < 2; side++) {
    float *a = acc + side * HID;
    std::memcpy(a, p + FT_B, HID * sizeof(float));
    for (int i = 0; i < s.count; i++) {
      const float *row = p + FT_W + size_t(s.feature[side][i]) * HID;
      for (int j = 0; j < HID; j++)
        a[j] += row[j];
    }
  }
  float out = p[OUT_B + net_bucket(s.count)];
  for (int j = 0; j < 2 * HID; j++)
    out += w[j] * std::clamp(acc[j], 0.0f, 1.0f);
  return out;
}

// Adds the gradient of scale * (sigmoid(output) - target)^2 to g; returns
// the unscaled squared error.
float backward(const float *p, const Sample &s, float scale, float *g) {
  alignas(64) float acc[2 * HID], dacc[2 * HID];
  float pr = sigmoid(forward(p, s, acc)), e = pr - s.target;
  float d = 2 * e * pr * (1 - pr) * scale;
  const size_t out_w = OUT_W + size_t(net_bucket(s.count)) * 2 * HID;
  g[OUT_B + net_bucket(s.count)] += d;
  for (int j = 0; j < 2 * HID; j++) {
    g[out_w + j] += d * std::clamp(acc[j], 0.0f, 1.0f);
    dacc[j] = acc[j] > 0 && acc[j] < 1 ? d * p[out_w + j] : 0;
  }
  for (int j = 0; j < HID; j++)
    g[FT_B + j] += dacc[j] + dacc[HID + j];
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < s.count; i++) {
      float *row = g + FT_W + size_t(s.feature[side][i]) * HID;
      const float *da = dacc + side * HID;
      for (int j = 0; j < HID; j++)
        row[j] += da[j];
    }
  return e * e;
}

struct Model {
  std::vector<float> p, m, v;  // parameters and Adam's two moments
  uint64_t step = 0;
  int epoch = 0;
  float scale = DEFAULT_SCALE;
  Model() : p(N_PARAMS), m(N_PARAMS), v(N_PARAMS) {}
};

void init_model(Model *model, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<float> ft(0, 0.1f), out(0, 0.05f);
  for (size_t i = FT_W; i < FT_B; i++)
    model->p[i] = ft(rng);
  for (size_t i = OUT_W; i < OUT_B; i++)
    model->p[i] = out(rng);
}

// Runs fn(t) on each of n threads and waits for them.
template <class Fn> void parallel(int n, Fn fn) {
  std::vector<std::thread> pool;
  for (int t = 1; t < n; t++)
    pool.emplace_back(fn, t);
  fn(0);
  for (auto &th : pool)
    th.join();
}

class Trainer {
public:
  Trainer(const Options &o, Model *model)
      : o_(o), model_(model), threads_(o.threads), grads_(size_t(o.threads) * N_PARAMS) {}

  // One pass over the records in the given order; the mean squared error.
  // With --mirror each epoch sees about half the positions mirrored, a
  // different half each epoch.
  double epoch(const std::vector<Record> &recs, const std::vector<uint32_t> &order, double lr,
               int number) {
    double total = 0;
    for (size_t start = 0; start < order.size(); start += o_.batch) {
      size_t n = std::min(order.size() - start, size_t(o_.batch));
      total += batch(recs, order.data() + start, n, lr, uint64_t(number));
    }
    return total / double(order.size());
  }

  // The mean squared error over recs[first, first + count), every position
  // that can be mirrored mirrored if asked.
  double loss(const std::vector<Record> &recs, size_t first, size_t count,
              bool mirror = false) const {
    std::vector<double> part(threads_);
    parallel(threads_, [&](int t) {
      alignas(64) float acc[2 * HID];
      Sample s;
      for (size_t i = first + t; i < first + count; i += threads_) {
        make_sample(recs[i], o_, &s, mirror);
        float e = sigmoid(forward(model_->p.data(), s, acc)) - s.target;
        part[t] += double(e) * e;
      }
    });
    return std::accumulate(part.begin(), part.end(), 0.0) / double(std::max<size_t>(count, 1));
  }

private:
  // Gradients per thread, then each thread sums and steps its own slice of
  // the parameters (zeroing the gradients it read for the next batch).
  double batch(const std::vector<Record> &recs, const uint32_t *idx, size_t n, double lr,
               uint64_t salt) {
    std::vector<double> part(threads_);
    std::barrier sync(threads_);
    Model &md = *model_;
    md.step++;
    const double b1 = 0.9, b2 = 0.999, eps = 1e-8;
    const double step_size = lr / (1 - std::pow(b1, double(md.step)));
    const double bias2 = std::sqrt(1 - std::pow(b2, double(md.step)));
    parallel(threads_, [&](int t) {
      float *g = grads_.data() + size_t(t) * N_PARAMS;
      Sample s;
      for (size_t i = t; i < n; i += threads_) {
        bool mirror = o_.mirror && (((idx[i] | salt << 32) * 0x9E3779B97F4A7C15ull) >> 63);
        make_sample(recs[idx[i]], o_, &s, mirror);
        part[t] += backward(md.p.data(), s, 1.0f / float(n), g);
      }
      sync.arrive_and_wait();
      size_t lo = N_PARAMS * t / threads_, hi = N_PARAMS * (t + 1) / threads_;
      for (size_t k = lo; k < hi; k++) {
        float sum = 0;
        for (int u = 0; u < threads_; u++) {
          float &gu = grads_[size_t(u) * N_PARAMS + k];
          sum += gu;
          gu = 0;
        }
        md.m[k] = float(b1 * md.m[k] + (1 - b1) * sum);
        md.v[k] = float(b2 * md.v[k] + (1 - b2) * double(sum) * sum);
        float np =
            float(md.p[k] - step_size * md.m[k] / (std::sqrt(double(md.v[k])) / bias2 + eps));
        md.p[k] = k >= OUT_B ? np : std::clamp(np, -CLIP, CLIP);
      }
    });
    return std::accumulate(part.begin(), part.end(), 0.0);
  }

  const Options &o_;
  Model *model_;
  int threads_;
  std::vector<float> grads_;
};

bool save_checkpoint(const Model &md, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  uint32_t head[4] = {CHECKPOINT_MAGIC, uint32_t(N_PARAMS), uint32_t(md.epoch), 0};
  bool ok = std::fwrite(head, sizeof head, 1, f) == 1 && std::fwrite(&md.step, 8, 1, f) == 1 &&
            std::fwrite(&md.scale, 4, 1, f) == 1;
  for (const auto *vec : {&md.p, &md.m, &md.v})
    ok = ok && std::fwrite(vec->data(), sizeof(float), N_PARAMS, f) == N_PARAMS;
  return std::fclose(f) == 0 && ok;
}

bool load_checkpoint(Model *md, const std::string &path) {
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f)
    return false;
  uint32_t head[4];
  bool ok = std::fread(head, sizeof head, 1, f) == 1 && head[0] == CHECKPOINT_MAGIC &&
            head[1] == N_PARAMS && std::fread(&md->step, 8, 1, f) == 1 &&
            std::fread(&md->scale, 4, 1, f) == 1;
  for (auto *vec : {&md->p, &md->m, &md->v})
    ok = ok && std::fread(vec->data(), sizeof(float), N_PARAMS, f) == N_PARAMS;
  std::fclose(f);
  md->epoch = ok ? int(head[2]) : 0;
  return ok;
}

int16_t quantise(float x, int unit) { return int16_t(std::lrint(x * float(unit))); }

bool export_network(const Model &md, const std::string &path) {
  static Network net;
  for (size_t i = 0; i < size_t(IN) * HID; i++)
    net.ft_weight[i / HID][i % HID] = quantise(md.p[FT_W + i], NET_QA);
  for (int j = 0; j < HID; j++)
    net.ft_bias[j] = quantise(md.p[FT_B + j], NET_QA);
  for (size_t j = 0; j < size_t(BUCKETS) * 2 * HID; j++)
    net.out_weight[j / (2 * HID)][j / HID % 2][j % HID] = quantise(md.p[OUT_W + j], NET_QB);
  for (int b = 0; b < BUCKETS; b++)
    net.out_bias[b] = int32_t(std::lrint(double(md.p[OUT_B + b]) * NET_QA * NET_QB));
  net.scale = int32_t(md.scale);
  std::vector<uint8_t> buf(NET_FILE_SIZE);
  net_serialise(&net, buf.data());
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f)
    return false;
  bool ok = std::fwrite(buf.data(), 1, buf.size(), f) == buf.size();
  ok = std::fclose(f) == 0 && ok;
  if (ok)
    std::printf("exported %s: %zu bytes\n", path.c_str(), buf.size());
  return ok;
}

bool load_data(const Options &o, std::vector<Record> *recs) {
  for (const auto &path : o.data)
    if (!records_read(path, recs)) {
      std::fprintf(stderr, "cannot read %s\n", path.c_str());
      return false;
    }
  size_t before = recs->size();
  recs->erase(
      std::remove_if(recs->begin(), recs->end(), [](const Record &r) { return !usable(r); }),
      recs->end());
  std::printf("records: %zu read, %zu left out (score beyond %d or damaged)\n", before,
              before - recs->size(), SCORE_LIMIT);
  return recs->size() >= 2;
}

// The model holding a network file's weights as floats, read by the
// engine's own loader.
bool model_from_file(const char *path, Model *model) {
  char err[256] = "";
  if (!net_load_file(path, err, sizeof err)) {
    std::fprintf(stderr, "%s: %s\n", path, err);
    return false;
  }
  const Network &net = net_active;
  for (size_t i = 0; i < size_t(IN) * HID; i++)
    model->p[FT_W + i] = net.ft_weight[i / HID][i % HID] / float(NET_QA);
  for (int j = 0; j < HID; j++)
    model->p[FT_B + j] = net.ft_bias[j] / float(NET_QA);
  for (size_t j = 0; j < size_t(BUCKETS) * 2 * HID; j++)
    model->p[OUT_W + j] = net.out_weight[j / (2 * HID)][j / HID % 2][j % HID] / float(NET_QB);
  for (int b = 0; b < BUCKETS; b++)
    model->p[OUT_B + b] = float(double(net.out_bias[b]) / (NET_QA * NET_QB));
  model->scale = float(net.scale);
  return true;
}

// The same values in internal units at another scale: the output layer is
// linear, so its weights and biases take the ratio of the scales.
void rescale(Model *model, float scale) {
  const float f = model->scale / scale;
  for (size_t k = OUT_W; k < N_PARAMS; k++)
    model->p[k] = k < OUT_B ? std::clamp(model->p[k] * f, -CLIP, CLIP) : model->p[k] * f;
  model->scale = scale;
}

int train(const Options &o) {
  std::vector<Record> recs;
  if (!load_data(o, &recs))
    return 1;
  // The files hold whole games in order: the last games are the validation
  // split, so no game is on both sides of it.
  size_t n_val = std::max<size_t>(1, size_t(double(recs.size()) * o.val_fraction));
  size_t n_train = recs.size() - n_val;
  std::printf("positions: %zu training, %zu validation\n", n_train, n_val);
  Model model;
  model.scale = float(o.scale);
  if (!o.resume.empty()) {
    if (!load_checkpoint(&model, o.resume)) {
      std::fprintf(stderr, "cannot read the checkpoint %s\n", o.resume.c_str());
      return 1;
    }
  } else if (!o.init.empty()) {
    // Training on from an earlier network: the weights as exported, Adam's
    // moments from zero.
    if (!model_from_file(o.init.c_str(), &model))
      return 1;
    if (o.scale_set)
      rescale(&model, float(o.scale));
  } else {
    init_model(&model, o.seed);
  }
  std::error_code ec;
  std::filesystem::create_directories(o.out, ec);
  if (ec) {
    std::fprintf(stderr, "cannot make the folder %s\n", o.out.c_str());
    return 1;
  }
  // A checkpoint or a network file brings the scale its outputs were
  // trained at (or rescaled to), and the targets keep to it.
  Options run = o;
  run.scale = model.scale;
  Trainer trainer(run, &model);
  std::printf("epoch 0 validation loss %.6f\n", trainer.loss(recs, n_train, n_val));
  std::fflush(stdout);
  std::vector<uint32_t> order(n_train);
  std::mt19937_64 rng(o.seed);
  int drop_every = std::max(1, o.epochs / 3);
  for (int e = model.epoch; e < o.epochs; e++) {
    auto t0 = std::chrono::steady_clock::now();
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    double lr = o.lr * std::pow(o.lr_drop, e / drop_every);
    double train_loss = trainer.epoch(recs, order, lr, e);
    double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    model.epoch = e + 1;
    std::printf("epoch %d training loss %.6f validation loss %.6f %.1f s %.0f positions/s\n", e + 1,
                train_loss, trainer.loss(recs, n_train, n_val), dt, double(n_train) / dt);
    std::fflush(stdout);
    std::string ck = o.out + "/epoch" + std::to_string(e + 1) + ".ck";
    if (!save_checkpoint(model, ck)) {
      std::fprintf(stderr, "cannot write %s\n", ck.c_str());
      return 1;
    }
  }
  return o.export_path.empty() || export_network(model, o.export_path) ? 0 : 1;
}

// The mean loss of a network file over whole files, with the file's weights
// as floats: train_network.py computes the same from its own reading.
int file_loss(const char *net_path, const Options &o) {
  Model model;
  if (!model_from_file(net_path, &model))
    return 1;
  Options lo = o;
  lo.scale = model.scale;
  std::vector<Record> recs;
  if (!load_data(lo, &recs))
    return 1;
  Trainer trainer(lo, &model);
  std::printf("loss %.7f\n", trainer.loss(recs, 0, recs.size(), o.mirror));
  return 0;
}

int usage() {
  std::fputs("Usage: tarvik-train train DATA.tvd... --out DIR [options]\n"
             "       tarvik-train export CHECKPOINT FILE\n"
             "       tarvik-train loss NETFILE DATA.tvd... [--weight W] [--mirror]   the file's "
             "mean loss\n"
             "  --epochs N (10)  --batch N (16384)  --lr X (0.001, times --lr-drop (0.3)\n"
             "  after each third of the epochs)  --scale S (450)  --weight W (0.25)\n"
             "  --val-fraction F (0.02)  --threads N (every core)  --seed N (1)\n"
             "  --resume CHECKPOINT  --init NETFILE (start from a network's weights, at its\n"
             "  scale unless --scale is given)\n"
             "  --export FILE (the network file at the end)\n"
             "  --mirror (each epoch, about half the positions without castling rights\n"
             "  mirrored a-h; with loss, every one of them)\n",
             stderr);
  return 2;
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 2; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) {
      o->data.push_back(a);
      continue;
    }
    if (a == "--mirror") {
      o->mirror = true;
      continue;
    }
    if (i + 1 >= argc)
      return false;
    const char *v = argv[++i];
    if (a == "--out")
      o->out = v;
    else if (a == "--export")
      o->export_path = v;
    else if (a == "--resume")
      o->resume = v;
    else if (a == "--init")
      o->init = v;
    else if (a == "--epochs")
      o->epochs = std::atoi(v);
    else if (a == "--batch")
      o->batch = std::atoi(v);
    else if (a == "--threads")
      o->threads = std::atoi(v);
    else if (a == "--seed")
      o->seed = std::strtoull(v, nullptr, 10);
    else if (a == "--lr")
      o->lr = std::atof(v);
    else if (a == "--lr-drop")
      o->lr_drop = std::atof(v);
    else if (a == "--scale")
      o->scale = std::atof(v), o->scale_set = true;
    else if (a == "--weight")
      o->weight = std::atof(v);
    else if (a == "--val-fraction")
      o->val_fraction = std::atof(v);
    else
      return false;
  }
  if (o->threads <= 0)
    o->threads = int(std::max(1u, std::thread::hardware_concurrency()));
  return !o->data.empty() && !o->out.empty() && o->epochs > 0 && o->batch > 0 && o->scale > 0 &&
         o->val_fraction > 0 && o->val_fraction < 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && !std::strcmp(argv[1], "export")) {
    Model model;
    if (!load_checkpoint(&model, argv[2])) {
      std::fprintf(stderr, "cannot read the checkpoint %s\n", argv[2]);
      return 1;
    }
    return export_network(model, argv[3]) ? 0 : 1;
  }
  Options o;
  if (argc >= 4 && !std::strcmp(argv[1], "loss")) {
    o.out = ".";
    return parse(argc - 1, argv + 1, &o) ? file_loss(argv[2], o) : usage();
  }
  if (argc < 2 || std::strcmp(argv[1], "train") || !parse(argc, argv, &o))
    return usage();
  return train(o);
}
