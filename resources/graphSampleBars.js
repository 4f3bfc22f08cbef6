// A sample graph definition for the graph web view: one bar per value of the data
// ([{ "label": text, "value": number }, ...]), drawn with D3 when the page has it and
// with plain SVG otherwise. When the view offers a callback named "graphDrawn", the
// definition reports what it drew to it and logs the answer.
var values = Array.isArray(graph.data) ? graph.data : [];
var width = Math.max(graph.width, 1), height = Math.max(graph.height, 1);
var maximum = values.reduce(function (m, v) { return Math.max(m, +v.value || 0); }, 0) || 1;
var slot = width / Math.max(values.length, 1);
var svgNS = 'http://www.w3.org/2000/svg';

if (graph.library === 'd3') {
  var y = d3.scale.linear().domain([0, maximum]).range([0, height]);
  d3.select(graph.container).append('svg')
      .attr('width', width).attr('height', height)
    .selectAll('rect').data(values).enter().append('rect')
      .attr('x', function (d, i) { return i * slot + slot * 0.1; })
      .attr('width', slot * 0.8)
      .attr('y', function (d) { return height - y(+d.value || 0); })
      .attr('height', function (d) { return y(+d.value || 0); })
      .attr('fill', '#4a7ab5');
} else {
  var svg = document.createElementNS(svgNS, 'svg');
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);
  values.forEach(function (d, i) {
    var h = height * (+d.value || 0) / maximum;
    var bar = document.createElementNS(svgNS, 'rect');
    bar.setAttribute('x', i * slot + slot * 0.1);
    bar.setAttribute('width', slot * 0.8);
    bar.setAttribute('y', height - h);
    bar.setAttribute('height', h);
    bar.setAttribute('fill', '#4a7ab5');
    svg.appendChild(bar);
  });
  graph.container.appendChild(svg);
}

window.sampleBarsDraws = (window.sampleBarsDraws || 0) + 1;
var delegate = graph.delegate;
if (delegate && (delegate.jsMethodNames || []).indexOf('graphDrawn') >= 0) {
  delegate.invokeCallback_withArgument_('graphDrawn', {
    library: graph.library,
    argumentCount: graph.argumentCount,
    firstArgumentIsDelegate: graph.renderArguments[0] === window.WebViewDelegate,
    data: graph.data,
    bars: graph.container.getElementsByTagNameNS(svgNS, 'rect').length,
    svgElements: graph.container.getElementsByTagNameNS(svgNS, '*').length,
    width: graph.width,
    height: graph.height,
    draws: window.sampleBarsDraws
  }, function (answer) {
    delegate.log_('graphDrawn answered ' + JSON.stringify(answer));
  });
}
